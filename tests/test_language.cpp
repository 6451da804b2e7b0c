// Language.ini and the translation engine: escapes, encodings, hand-written
// files, the built-in default, choosing a language, and saving what the
// program added without losing what a translator edited meanwhile.

#include "i18n/uLangFile.h"
#include "i18n/uLanguageRes.h"
#include "i18n/uLocaleIds.h"
#include "i18n/uLocalizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exercises the translation layer: the value escape pair, LangFileParse and LangFileFormat, the
// TLangDict dictionary, the locale helpers, and a TLocalizer bound to a Language.ini in a
// temporary folder. Format tests build a TrLangFile in memory or from raw bytes, format or parse
// it, and read values back through Value. Localizer tests write the file with WriteAll, load it,
// select languages, save, and read the result back with ReadAll and LangFileParse. GetResStr
// answers through a global lookup, and cleanup clears it after each test function so a language
// chosen in one test cannot carry into the next.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to
    // empty content instead of failing here.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY in a void helper only returns from the helper; the caller keeps running after a
    // failed open, although the failure is already recorded.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Encode(const char *encoding, const QString &text)
{
    // The encoder is looked up by its name at run time, so each code-page row depends on Qt
    // knowing that name.
    QStringEncoder enc(encoding);
    return enc(text);
}

QString Value(const TrLangFile &f, int locale, const QString &key)
{
    // Folds both failures, a locale absent from the file and a key absent from its dictionary,
    // into the marker <missing>, which no expected value in these tests equals.
    const int i = f.IndexOf(locale);
    QString text;
    if (i < 0 || !f.Languages.at(i).Dict.LangLookup(key, &text))
        return QStringLiteral("<missing>");
    return text;
}

QString Utf16Text(const QByteArray &bytes)
{
    // Drops the first two bytes, the FF FE byte order mark, and decodes the rest as little-endian
    // UTF-16; writtenLayout checks that the mark is present before calling this.
    return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { SetResStrLookup(nullptr); }

    void valueRoundTrip_data();
    void valueRoundTrip();
    void handWrittenEscapes_data();
    void handWrittenEscapes();
    void handWrittenFile();
    void sameTextsInEveryEncoding_data();
    void sameTextsInEveryEncoding();
    void writtenLayout();
    void dictionaryKeys();

    void startupLocale_data();
    void startupLocale();
    void displayNames();

    void missingFileFromDefault();
    void chooseFillsMissingIds();
    void reloadKeepsAdditions();
    void saveMergesTranslatorEdits();
    void saveFailureNamesPathAndReason();
    void unreadableFileLeavesChoice();
    void hostileFileLeftAsItIs_data();
    void hostileFileLeftAsItIs();
    void qtOwnTexts();
};

// ---------------------------------------------------------------- file format

void TestLanguage::valueRoundTrip_data()
{
    // The rows cover every order of CR and LF, text that already looks like an escape (backslash
    // n, two backslashes, blank backslash n), quotes at the ends, edge blanks, a trailing
    // backslash, the characters that delimit keys and sections, the empty string and Chinese text.
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("Baud Rate");
    QTest::newRow("CR LF") << QStringLiteral("line one\r\nline two");
    QTest::newRow("lone LF") << QStringLiteral("a\nb");
    QTest::newRow("lone CR") << QStringLiteral("a\rb");
    QTest::newRow("LF CR") << QStringLiteral("a\n\rb");
    QTest::newRow("backslash n") << QStringLiteral("C:\\new\\NAME \\n");
    QTest::newRow("two backslashes n") << QStringLiteral("\\\\n");
    QTest::newRow("blank backslash n typed") << QStringLiteral("x \\n y");
    QTest::newRow("quotes") << QStringLiteral("\"quoted\" and \"");
    QTest::newRow("only a quote") << QStringLiteral("\"");
    QTest::newRow("blanks around") << QStringLiteral("  padded  ");
    QTest::newRow("trailing backslash") << QStringLiteral("ends with \\");
    QTest::newRow("equals and brackets") << QStringLiteral("a=b [2052]");
    QTest::newRow("empty") << QString();
    QTest::newRow("chinese with break") << QString::fromUtf8("第一行\r\n第二行");
}

// Each value is checked twice: through the escape pair alone, then inside a formatted and
// re-parsed file, both in a language section and in Custom.
void TestLanguage::valueRoundTrip()
{
    QFETCH(QString, value);
    const QString escaped = LangValueEscape(value);
    // An escaped value has to fit on one line of the file, so no CR or LF may survive escaping.
    QVERIFY2(!escaped.contains(u'\r') && !escaped.contains(u'\n'), qPrintable(escaped));
    QCOMPARE(LangValueUnescape(escaped), value);

    // And through a whole file, next to other entries.
    TrLangFile f;
    // The neighbours a and z show that an odd value neither spills into nor swallows the entries
    // written before and after it.
    f.Languages << TLanguage{1036, {}};
    f.Languages[0].Dict.LangAdd(QStringLiteral("a"), QStringLiteral("before"));
    f.Languages[0].Dict.LangAdd(QStringLiteral("key"), value);
    f.Languages[0].Dict.LangAdd(QStringLiteral("z"), QStringLiteral("after"));
    f.Custom.LangAdd(QStringLiteral("key"), value);
    const TrLangFile back = LangFileParse(LangFileFormat(f));
    QCOMPARE(Value(back, 1036, QStringLiteral("key")), value);
    QCOMPARE(Value(back, 1036, QStringLiteral("a")), QStringLiteral("before"));
    QCOMPARE(Value(back, 1036, QStringLiteral("z")), QStringLiteral("after"));
    QString custom;
    // The key was added as key and is looked up as KEY: Custom lookups ignore case.
    QVERIFY(back.Custom.LangLookup(QStringLiteral("KEY"), &custom));
    QCOMPARE(custom, value);
    // A clean round trip raises no parser warnings.
    QVERIFY(back.Warnings.isEmpty());
}

void TestLanguage::handWrittenEscapes_data()
{
    // Each row is one key line inside a [1031] section and the value the parser must return for
    // it. The rows give the rules hand edits meet: blank, backslash and n in either case is a CR
    // LF; a doubled backslash before n leaves a literal backslash n; a lone backslash n stays as
    // typed; quotes are stripped only when both ends have one; blanks around the key and outside
    // the quotes are trimmed; and the value may itself contain an equals sign.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("blank backslash N upper") << QStringLiteral("k=\"a \\Nb\"") << QStringLiteral("a\r\nb");
    QTest::newRow("doubled backslash n") << QStringLiteral("k=\"a\\\\nb\"") << QStringLiteral("a\\nb");
    QTest::newRow("single backslash n stays") << QStringLiteral("k=\"C:\\new\"") << QStringLiteral("C:\\new");
    QTest::newRow("no quotes keeps ends") << QStringLiteral("k=Baud Rate") << QStringLiteral("Baud Rate");
    QTest::newRow("only opening quote") << QStringLiteral("k=\"Baud") << QStringLiteral("\"Baud");
    QTest::newRow("only closing quote") << QStringLiteral("k=Baud\"") << QStringLiteral("Baud\"");
    QTest::newRow("blanks around quotes") << QStringLiteral("  k  =  \" x \"  ") << QStringLiteral(" x ");
    QTest::newRow("equals in value") << QStringLiteral("k=\"a=b\"") << QStringLiteral("a=b");
    QTest::newRow("empty quotes") << QStringLiteral("k=\"\"") << QString();
}

void TestLanguage::handWrittenEscapes()
{
    QFETCH(QString, line);
    QFETCH(QString, value);
    // The line is wrapped in a minimal UTF-8 file with CR LF line ends.
    const TrLangFile f = LangFileParse(QStringLiteral("[1031]\r\n%1\r\n").arg(line).toUtf8());
    QCOMPARE(Value(f, 1031, QStringLiteral("k")), value);
}

void TestLanguage::handWrittenFile()
{
    // Sections that are no locale are skipped, each with a warning naming it;
    // the languages around them still load, in file order.
    const QByteArray text = "; a translator's note\n"
                            "stray=\"before any section\"\n"
                            "[1036]\n"
                            "resBaud=\"Débit\"\n"
                            "[French]\n"
                            "resParity=\"Parité\"\n"
                            "[0]\n"
                            "resParity=\"zero\"\n"
                            "[-7]\n"
                            "[2052x]\n"
                            "[1031]\n"
                            "no equals sign here\n"
                            "resBaud=\"Baudrate\"\n"
                            "[1036]\n"
                            "resStopBit=\"Bits d'arrêt\"\n"
                            "[Custom Resource Strings]\n"
                            "resBaud=\"Baud Rate\"\n";
    // Sections [French], [0], [-7] and [2052x] are not positive numbers and are skipped, lines and
    // all; the stray line before any section is dropped too, while the note starting with ; is not
    // counted as a stray line.
    const TrLangFile f = LangFileParse(text);
    // Only the two numeric locales remain, in first-appearance order; the second [1036] does not
    // add a third entry.
    QCOMPARE(f.Languages.size(), 2);
    QCOMPARE(f.Languages.at(0).iLocale, 1036);
    QCOMPARE(f.Languages.at(1).iLocale, 1031);
    // Looking up resbaud in lower case finds resBaud.
    QCOMPARE(Value(f, 1036, QStringLiteral("resbaud")), QString::fromUtf8("Débit"));
    // A second section of a locale adds to the first.
    QCOMPARE(Value(f, 1036, QStringLiteral("resStopBit")), QString::fromUtf8("Bits d'arrêt"));
    // resParity appeared only under skipped sections, so it never reaches 1036.
    QCOMPARE(Value(f, 1036, QStringLiteral("resParity")), QStringLiteral("<missing>"));
    QCOMPARE(Value(f, 1031, QStringLiteral("resBaud")), QStringLiteral("Baudrate"));
    // The line with no equals sign adds nothing to 1031.
    QCOMPARE(f.Languages.at(1).Dict.Count(), 1);
    QCOMPARE(f.Custom.Count(), 1);
    // Exactly five warnings; the loop checks that each rejected section name and the count of
    // stray lines appear among them.
    QCOMPARE(f.Warnings.size(), 5);
    for (const char *name : {"[French]", "[0]", "[-7]", "[2052x]", "1 line(s) before the first section"})
        QVERIFY2(f.Warnings.join(u'\n').contains(QLatin1String(name)), name);

    // A file without any language: nothing to offer but English.
    QCOMPARE(LangFileParse("[Custom Resource Strings]\r\nresBaud=\"Baud Rate\"\r\n").Languages.size(), 0);
    // Empty input parses to an empty file, without failing.
    QCOMPARE(LangFileParse(QByteArray()).Languages.size(), 0);
}

void TestLanguage::sameTextsInEveryEncoding_data()
{
    // Each row pairs a locale with text its legacy code page can hold, so the same body can be
    // written in that code page.
    QTest::addColumn<int>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codepage");
    QTest::newRow("2052 GBK") << 2052 << QString::fromUtf8("波特率：串口发送缓冲区") << QByteArray("GBK");
    QTest::newRow("1028 Big5") << 1028 << QString::fromUtf8("鮑率：串列埠") << QByteArray("Big5");
    QTest::newRow("1049 cp1251") << 1049 << QString::fromUtf8("Скорость порта") << QByteArray("windows-1251");
    QTest::newRow("1036 cp1252") << 1036 << QString::fromUtf8("Débit en bauds, paramètre") << QByteArray("windows-1252");
    QTest::newRow("1041 Shift_JIS") << 1041 << QString::fromUtf8("ボーレート設定") << QByteArray("Shift_JIS");
}

void TestLanguage::sameTextsInEveryEncoding()
{
    QFETCH(int, locale);
    QFETCH(QString, text);
    QFETCH(QByteArray, codepage);
    const QString withBreak = text + QStringLiteral("\r\n") + text;
    // resBaud holds the text as is, resParity the two-line text in escaped form, and a Custom
    // section follows so its decoding is checked as well.
    const QString body = QStringLiteral("[%1]\r\nresBaud=\"%2\"\r\nresParity=\"%3\"\r\n\r\n"
                                        "[Custom Resource Strings]\r\nresBaud=\"Baud Rate\"\r\n")
                             .arg(locale)
                             .arg(text, LangValueEscape(withBreak));

    const QByteArray inCodePage = Encode(codepage.constData(), body);
    QVERIFY2(inCodePage != body.toUtf8(), "the code page must differ from UTF-8 for this case to mean anything");
    // Four encodings of one body: UTF-16LE with a byte order mark, UTF-8 without and with one, and
    // the locale's code page; each must parse to the same values with no warnings.
    const QList<QByteArray> files = {
        Encode("UTF-16LE", QChar(QChar::ByteOrderMark) + body),
        body.toUtf8(),
        "\xEF\xBB\xBF" + body.toUtf8(),
        inCodePage,
    };
    for (const QByteArray &bytes : files) {
        const TrLangFile f = LangFileParse(bytes);
        QVERIFY2(f.Warnings.isEmpty(), qPrintable(f.Warnings.join(u'\n')));
        QCOMPARE(Value(f, locale, QStringLiteral("resBaud")), text);
        QCOMPARE(Value(f, locale, QStringLiteral("resParity")), withBreak);
        QString en;
        QVERIFY(f.Custom.LangLookup(QStringLiteral("resBaud"), &en));
        QCOMPARE(en, QStringLiteral("Baud Rate"));
    }

    // One file, each section in its own code page: GBK Chinese beside a
    // cp1251 Russian section.
    const QByteArray mixed = Encode("GBK", QString::fromUtf8("[2052]\r\nresBaud=\"波特率\"\r\n"))
                             + Encode("windows-1251", QString::fromUtf8("[1049]\r\nresBaud=\"Скорость\"\r\n"));
    // The two halves need different decodings, yet each decodes to its own locale's text, so the
    // code page is chosen per section, not once for the whole file.
    const TrLangFile m = LangFileParse(mixed);
    QCOMPARE(Value(m, 2052, QStringLiteral("resBaud")), QString::fromUtf8("波特率"));
    QCOMPARE(Value(m, 1049, QStringLiteral("resBaud")), QString::fromUtf8("Скорость"));
}

void TestLanguage::writtenLayout()
{
    // Keys are added out of order and in mixed case so the expected text shows the order in which
    // they are written.
    TrLangFile f;
    f.Languages << TLanguage{2052, {}} << TLanguage{1036, {}};
    f.Languages[0].Dict.LangAdd(QStringLiteral("resPort"), QString::fromUtf8("端口号"));
    f.Languages[0].Dict.LangAdd(QStringLiteral("_Translator"), QStringLiteral("t"));
    f.Languages[0].Dict.LangAdd(QStringLiteral("resBaud"), QString::fromUtf8("波特率"));
    f.Languages[1].Dict.LangAdd(QStringLiteral("Zeta"), QStringLiteral("z"));
    f.Languages[1].Dict.LangAdd(QStringLiteral("alpha"), QStringLiteral("a\r\nb"));
    f.Custom.LangAdd(QStringLiteral("resBaud"), QStringLiteral("Baud Rate"));
    const QByteArray bytes = LangFileFormat(f);
    // LangFileFormat writes UTF-16LE starting with a byte order mark.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // Sections come in Languages order with Custom last; keys come out as _Translator, resBaud,
    // resPort and alpha, Zeta, a case-insensitive order rather than insertion order; every value
    // is quoted, a CR LF inside a value becomes blank backslash n, and each section ends with an
    // empty line.
    QCOMPARE(Utf16Text(bytes), QString::fromUtf8("[2052]\r\n"
                                                 "_Translator=\"t\"\r\n"
                                                 "resBaud=\"波特率\"\r\n"
                                                 "resPort=\"端口号\"\r\n"
                                                 "\r\n"
                                                 "[1036]\r\n"
                                                 "alpha=\"a \\nb\"\r\n"
                                                 "Zeta=\"z\"\r\n"
                                                 "\r\n"
                                                 "[Custom Resource Strings]\r\n"
                                                 "resBaud=\"Baud Rate\"\r\n"
                                                 "\r\n"));
}

void TestLanguage::dictionaryKeys()
{
    // Keys compare without regard to case.
    TLangDict d;
    QVERIFY(d.LangAdd(QStringLiteral("cxGrid_Cmd_WANN-mode"), QStringLiteral("Mode")));
    QVERIFY(!d.LangAdd(QStringLiteral("CXGRID_CMD_wann-MODE"), QStringLiteral("Mode"))); // same key, same text
    // The same key in other case with new text returns true and replaces the text, leaving one
    // entry.
    QVERIFY(d.LangAdd(QStringLiteral("cxgrid_cmd_wann-mode"), QStringLiteral("Modus")));
    QCOMPARE(d.Count(), 1);
    QCOMPARE(d.Entries().first().sKey, QStringLiteral("cxGrid_Cmd_WANN-mode")); // first spelling kept
    // t starts non-empty so the test can see that a failed lookup clears it.
    QString t = QStringLiteral("stale");
    QVERIFY(d.LangLookup(QStringLiteral("CxGrid_Cmd_Wann-Mode"), &t));
    QCOMPARE(t, QStringLiteral("Modus"));
    QVERIFY(!d.LangLookup(QStringLiteral("nothing"), &t));
    QCOMPARE(t, QString());
    // Keys a line cannot hold back are refused.
    for (const QString &bad : {QString(), QStringLiteral("a=b"), QStringLiteral("a\nb"), QStringLiteral(" pad"),
                               QStringLiteral(";note")})
        QVERIFY2(!d.LangAdd(bad, QStringLiteral("x")), qPrintable(bad));
    // The refused keys left the dictionary as it was.
    QCOMPARE(d.Count(), 1);
}

// ---------------------------------------------------------------- locales

void TestLanguage::startupLocale_data()
{
    // A setting of -1 means nothing was saved, so the system locale decides; any other setting, 0
    // included, is a saved choice that wins over the system locale.
    QTest::addColumn<int>("setting");
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<int>("expected");
    QTest::newRow("system Chinese") << -1 << QLocale(QLocale::Chinese, QLocale::China) << 2052;
    QTest::newRow("system US English") << -1 << QLocale(QLocale::English, QLocale::UnitedStates) << 1033;
    // The country picks its own id where the mapping has one, as 3079 for Austria, and otherwise
    // the language's general id, as 1031 for German in Belgium.
    QTest::newRow("system Austrian German") << -1 << QLocale(QLocale::German, QLocale::Austria) << 3079;
    QTest::newRow("system German in Belgium") << -1 << QLocale(QLocale::German, QLocale::Belgium) << 1031;
    // A language the mapping lacks gives 0, the built-in English.
    QTest::newRow("system unknown language") << -1 << QLocale(QLocale::Swahili, QLocale::Kenya) << 0;
    QTest::newRow("saved English") << 0 << QLocale(QLocale::Chinese, QLocale::China) << 0;
    QTest::newRow("saved French") << 1036 << QLocale(QLocale::Chinese, QLocale::China) << 1036;
}

void TestLanguage::startupLocale()
{
    QFETCH(int, setting);
    QFETCH(QLocale, system);
    QFETCH(int, expected);
    QCOMPARE(StartupLocale(setting, system), expected);
}

void TestLanguage::displayNames()
{
    // Names are given in the language itself: the Chinese name holds a Chinese character and the
    // French one starts with Français.
    QVERIFY2(LocaleDisplayName(2052).contains(QString::fromUtf8("中")), qPrintable(LocaleDisplayName(2052)));
    QVERIFY2(LocaleDisplayName(1036).startsWith(QString::fromUtf8("Français")), qPrintable(LocaleDisplayName(1036)));
    // An unknown id still gets a name built from its number, and code page 0.
    QCOMPARE(LocaleDisplayName(99999), QStringLiteral("Locale 99999"));
    QCOMPARE(LocaleCodePage(2052), 936);
    QCOMPARE(LocaleCodePage(1028), 950);
    QCOMPARE(LocaleCodePage(99999), 0);
}

// ---------------------------------------------------------------- the localizer

void TestLanguage::missingFileFromDefault()
{
    // The new temporary folder holds no Language.ini, so loading has to write one from the
    // built-in default.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QVERIFY(QFileInfo::exists(path));
    const QByteArray bytes = ReadAll(path);
    // The created file is UTF-16LE with a byte order mark, as LangFileFormat writes.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    const TrLangFile f = LangFileParse(bytes);
    // The default holds one language, 2052, with an entry for every id of ResStrTable, and Custom
    // holds each id's English text.
    QCOMPARE(f.Languages.size(), 1);
    QCOMPARE(f.Languages.at(0).iLocale, 2052);
    const int ids = static_cast<int>(ResStrTable().size());
    QCOMPARE(f.Languages.at(0).Dict.Count(), ids);
    QCOMPARE(f.Custom.Count(), ids);
    QCOMPARE(Value(f, 2052, QStringLiteral("resCptActionSearch")), QString::fromUtf8("刷新设备列表"));
    QString en;
    QVERIFY(f.Custom.LangLookup(QStringLiteral("resCptActionSearch"), &en));
    QCOMPARE(en, QStringLiteral("Search Dev"));
    QVERIFY(Value(f, 2052, QStringLiteral("_Translator")).contains(QLatin1String("MIRDO")));

    // Loading selects nothing: ActiveIndex stays -1, the built-in English.
    QCOMPARE(loc.LangCount(), 1);
    QCOMPARE(loc.ActiveIndex(), -1);
    // Only locales present in the file have an index; 1033 is absent, and -1 and 0 find nothing.
    QCOMPARE(loc.LangIndexByLocale(2052), 0);
    QCOMPARE(loc.LangIndexByLocale(1033), -1);
    QCOMPARE(loc.LangIndexByLocale(-1), -1);
    QCOMPARE(loc.LangIndexByLocale(0), -1);

    // Chinese, then back to the built-in English; each choice tells the listeners.
    QSignalSpy changed(&loc, &TLocalizer::translationChanged);
    // Selecting index 0 emits translationChanged once and switches GetResStr to the 2052 text.
    QVERIFY(loc.LangSelect(0));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(loc.CurLocale(), 2052);
    // GetResStr finds the key whatever its case.
    QCOMPARE(GetResStr(u"resCptActionSearch"), QString::fromUtf8("刷新设备列表"));
    QCOMPARE(GetResStr(u"RESCPTACTIONSEARCH"), QString::fromUtf8("刷新设备列表"));
    // The default lacks nothing: the choice adds nothing and nothing is saved.
    QVERIFY(!loc.HasPendingAdditions());
    // Index -1 selects the built-in English: CurLang is null, CurLocale is 0 and GetResStr returns
    // the English text.
    QVERIFY(loc.LangSelect(-1));
    QCOMPARE(loc.CurLang(), nullptr);
    QCOMPARE(loc.CurLocale(), 0);
    QCOMPARE(GetResStr(u"resCptActionSearch"), QStringLiteral("Search Dev"));
    // Out of range: clamped to the last language, and to none below -1.
    QVERIFY(loc.LangSelect(7));
    QCOMPARE(loc.ActiveIndex(), 0);
    QVERIFY(loc.LangSelect(-9));
    QCOMPARE(loc.ActiveIndex(), -1);
    // Nothing was added, so Save returns true without rewriting and the file keeps exactly the
    // bytes the load created.
    QVERIFY(loc.Save());
    QCOMPARE(ReadAll(path), bytes);
}

void TestLanguage::chooseFillsMissingIds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    // Written without a byte order mark and with each section's values in that locale's legacy
    // code page rather than UTF-8.
    WriteAll(path, "[2052]\r\nresBaud=\"\xB2\xA8\xCC\xD8\xC2\xCA\"\r\n\r\n[1036]\r\nresBaud=\"D\xE9" "bit\"\r\n\r\n"
                   "[Custom Resource Strings]\r\nresBaud=\"Baud Rate\"\r\n");
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QCOMPARE(loc.LangCount(), 2);
    // Selected by locale, not by position in the file.
    QVERIFY(loc.LangSelect(loc.LangIndexByLocale(1036)));
    // resBaud comes from the file; resParity, absent from it, answers with its English text, and
    // filling such ids is what leaves additions pending.
    QCOMPARE(GetResStr(u"resBaud"), QString::fromUtf8("Débit"));
    QCOMPARE(GetResStr(u"resParity"), QStringLiteral("Parity"));
    QVERIFY(loc.HasPendingAdditions());
    // A grid key the language lacks, as the grid adds it.
    loc.LangAdd(QStringLiteral("cxGrid_Catg_Basic"), QStringLiteral("Basic"));
    // Before the save, a grid key the language lacks is added through LangAdd, as the grid does.
    QVERIFY(loc.Save());

    const TrLangFile f = LangFileParse(ReadAll(path));
    QCOMPARE(f.Languages.size(), 2);
    const int ids = static_cast<int>(ResStrTable().size());
    // Every id of ResStrTable plus the grid key: the ids the file lacked were filled in, resBaud
    // kept its translation, and the grid key adds one more.
    QCOMPARE(f.Languages.at(1).Dict.Count(), ids + 1);
    QCOMPARE(Value(f, 1036, QStringLiteral("resBaud")), QString::fromUtf8("Débit")); // kept
    QCOMPARE(Value(f, 1036, QStringLiteral("resParity")), QStringLiteral("Parity"));
    // A filled _Translator takes the language's display name.
    QCOMPARE(Value(f, 1036, QStringLiteral("_Translator")), LocaleDisplayName(1036));
    QCOMPARE(Value(f, 1036, QStringLiteral("cxGrid_Catg_Basic")), QStringLiteral("Basic"));
    // Only the chosen language was filled; the other is as the file had it.
    QCOMPARE(f.Languages.at(0).Dict.Count(), 1);
    // The unselected 2052 section keeps its single entry, and Custom keeps its single entry too.
    QCOMPARE(Value(f, 2052, QStringLiteral("resBaud")), QString::fromUtf8("波特率"));
    QCOMPARE(f.Custom.Count(), 1);
    // A successful save clears the pending state.
    QVERIFY(!loc.HasPendingAdditions());
}

void TestLanguage::reloadKeepsAdditions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    WriteAll(path, "[1031]\r\nresBaud=\"Baudrate\"\r\n");
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QVERIFY(loc.LangSelect(0));
    // LangAdd on the active language records a key the file lacks.
    loc.LangAdd(QStringLiteral("btnPfm_Z"), QStringLiteral("Restart"));
    // Choosing again reads the file anew; the key added before survives it.
    QVERIFY(loc.LangSelect(0));
    // After selecting again, both the added key and the filled ids are present.
    QString t;
    QVERIFY(loc.LangLookup(QStringLiteral("btnPfm_Z"), &t));
    QCOMPARE(t, QStringLiteral("Restart"));
    QVERIFY(loc.LangLookup(QStringLiteral("resParity"), &t));
    QCOMPARE(t, QStringLiteral("Parity"));
    // With no language active nothing is added.
    QVERIFY(loc.LangSelect(-1));
    // Index -1 was selected just before; with no language active LangAdd is dropped, so the lookup
    // fails.
    loc.LangAdd(QStringLiteral("btnPfm_Q"), QStringLiteral("Query"));
    QVERIFY(!loc.LangLookup(QStringLiteral("btnPfm_Q"), &t));
}

void TestLanguage::saveMergesTranslatorEdits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    WriteAll(path, "[1036]\r\nresBaud=\"D\xE9" "bit\"\r\n");
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QVERIFY(loc.LangSelect(0));
    // Pending now: the ids filled by LangSelect and this grid key.
    loc.LangAdd(QStringLiteral("cxGrid_Catg_Serial"), QStringLiteral("Serial"));

    // Meanwhile a translator edits the file: translates one of the keys the
    // program is about to add, and adds a language of its own.
    WriteAll(path, "[1036]\r\nresBaud=\"D\xE9" "bit\"\r\nresParity=\"Parit\xE9\"\r\n"
                   "cxGrid_Catg_Serial=\"S\xE9rie\"\r\n[1049]\r\nresBaud=\"\xD1\xEA\xEE\xF0\xEE\xF1\xF2\xFC\"\r\n");
    // Save reads the file as it is now and merges into it: keys the translator filled keep the
    // translator's text (Parité, Série), keys still missing get the English text (Stop Bits), and
    // the translator's new [1049] section is kept.
    QVERIFY(loc.Save());
    const TrLangFile f = LangFileParse(ReadAll(path));
    QCOMPARE(Value(f, 1036, QStringLiteral("resParity")), QString::fromUtf8("Parité"));
    QCOMPARE(Value(f, 1036, QStringLiteral("cxGrid_Catg_Serial")), QString::fromUtf8("Série"));
    QCOMPARE(Value(f, 1036, QStringLiteral("resStopBit")), QStringLiteral("Stop Bits"));
    QCOMPARE(Value(f, 1049, QStringLiteral("resBaud")), QString::fromUtf8("Скорость"));

    // Nothing added since: the file is not written again (a later edit stays).
    WriteAll(path, "[1036]\r\nresBaud=\"edited\"\r\n");
    // The file was rewritten by hand just before; with nothing pending, Save returns true and
    // leaves those bytes untouched.
    QVERIFY(loc.Save());
    QCOMPARE(ReadAll(path), QByteArray("[1036]\r\nresBaud=\"edited\"\r\n"));
}

void TestLanguage::saveFailureNamesPathAndReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    WriteAll(path, "[1036]\r\nresBaud=\"x\"\r\n");
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QVERIFY(loc.LangSelect(0));
    // LangSelect filled missing ids, so there is something to save.
    QVERIFY(loc.HasPendingAdditions());
    // The folder is gone: nothing can be written there, not even by root.
    QVERIFY(QDir(dir.path()).removeRecursively());
    // The folder was removed just before; Save returns false and puts the path and a reason into
    // why.
    QString why;
    QVERIFY(!loc.Save(&why));
    QVERIFY2(why.contains(path), qPrintable(why));
    QVERIFY2(why.size() > path.size() + 20, qPrintable(why)); // and a reason after it
    // A failed save keeps the additions pending for a later Save, and does not recreate the
    // removed folder.
    QVERIFY(loc.HasPendingAdditions());
    QVERIFY(!QFileInfo::exists(path));

    // A folder where the file cannot be created: the built-in translation is
    // still offered, and the reason is given.
    TLocalizer nowhere(QStringLiteral("/proc/mirdo-no-such/Language.ini"));
    // The default cannot be written under /proc, so LangFileLoad returns false with the path in
    // why, yet the built-in 2052 language is offered in memory.
    QVERIFY(!nowhere.LangFileLoad(&why));
    QVERIFY2(why.contains(QLatin1String("/proc/mirdo-no-such/Language.ini")), qPrintable(why));
    QCOMPARE(nowhere.LangCount(), 1);
    QCOMPARE(nowhere.Lang(0).iLocale, 2052);
}

void TestLanguage::unreadableFileLeavesChoice()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    WriteAll(path, "[1036]\r\nresBaud=\"D\xE9" "bit\"\r\n");
    TLocalizer loc(path);
    QVERIFY(loc.LangFileLoad());
    QVERIFY(loc.LangSelect(-1));
    // The file becomes a folder: it cannot be read, the choice is not made.
    QVERIFY(QFile::remove(path));
    // The file is replaced by a folder of the same name, so the read that LangSelect does fails.
    QVERIFY(QDir().mkdir(path));
    QSignalSpy changed(&loc, &TLocalizer::translationChanged);
    QString why;
    // LangSelect returns false with the path in why; ActiveIndex stays -1, no translationChanged
    // is emitted, and GetResStr keeps the English text.
    QVERIFY(!loc.LangSelect(0, &why));
    QVERIFY2(why.contains(path), qPrintable(why));
    QCOMPARE(loc.ActiveIndex(), -1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(GetResStr(u"resBaud"), QStringLiteral("Baud Rate"));
}

void TestLanguage::qtOwnTexts()
{
    // Qt's own Chinese catalog has to be installed for this check to mean anything, so the test is
    // skipped without it.
    const QString qm = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    if (!QFileInfo::exists(qm))
        QSKIP("Qt's Chinese translations are not installed (qt6-translations-l10n)");
    QTemporaryDir dir;
    TLocalizer loc(dir.filePath(QStringLiteral("Language.ini")));
    QVERIFY(loc.LangFileLoad());
    // Qt's English text for this context and key is the reference.
    const QString before = QCoreApplication::translate("QPlatformTheme", "Cancel");
    // Selecting the 2052 default also changes the text QCoreApplication::translate returns for
    // Qt's own strings; selecting -1 brings the English back.
    QVERIFY(loc.LangSelect(0));
    const QString zh = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QVERIFY2(zh != before && !zh.isEmpty(), qPrintable(zh));
    QVERIFY(loc.LangSelect(-1));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), before);
}

// A file that is not ours to rewrite (junk, text the reader skips, a huge
// file): choosing a language says why, and the file stays byte for byte.
void TestLanguage::hostileFileLeftAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size");      // > 0: a sparse file of that size
    QTest::addColumn<QString>("loadError"); // in the load's message; empty: loads
    QTest::addColumn<QString>("saveError"); // in the save's message; empty: saves nothing

    // 4 KiB of pseudo-random bytes, the same on every run.
    QByteArray junk(4096, Qt::Uninitialized);
    quint32 x = 2463534242u; // xorshift: the same junk on every run
    for (char &c : junk) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    // Every [ becomes ( so no byte can open a section: the file loads with no language, nothing is
    // filled, and Save has nothing to write.
    junk.replace('[', '(');
    QTest::newRow("random bytes") << junk << qint64(0) << QString() << QString();
    QTest::newRow("text before the first section")
        << QByteArray("resBaud=\"Débit\"\r\n[1036]\r\nresParity=\"Parité\"\r\n") << qint64(0) << QString()
        << QStringLiteral("1 line(s) before the first section ignored");
    // A skipped section, like stray text before the first section, loads with a warning; selecting
    // 1036 fills ids, but Save refuses to rewrite the file and names the warning, since rewriting
    // would drop what the reader skipped.
    QTest::newRow("a section of another name")
        << QByteArray("[French]\r\nresBaud=\"Débit\"\r\n[1036]\r\nresParity=\"Parité\"\r\n") << qint64(0)
        << QString() << QStringLiteral("[French] skipped");
    // Resized to 100 MiB (104857600 bytes), above the 4096 KiB load limit: the load fails with the
    // size in its message, no language is offered, and nothing is pending or saved.
    QTest::newRow("100 MB") << QByteArray("[1036]\r\nresBaud=\"x\"\r\n") << qint64(100) * 1024 * 1024
                            << QStringLiteral("larger than 4096 KiB (104857600 bytes)") << QString();
}

void TestLanguage::hostileFileLeftAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, loadError);
    QFETCH(QString, saveError);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Language.ini"));
    WriteAll(path, bytes);
    if (size > 0)
        QVERIFY(QFile::resize(path, size));
    // For the large file only the size is compared later, so its 100 MiB are never read into
    // memory.
    const QByteArray before = size > 0 ? QByteArray() : ReadAll(path);

    TLocalizer loc(path);
    QString why;
    // LangFileLoad succeeds exactly when the row expects no load message.
    QCOMPARE(loc.LangFileLoad(&why), loadError.isEmpty());
    if (!loadError.isEmpty()) {
        QVERIFY2(why.contains(path) && why.contains(loadError), qPrintable(why));
        QCOMPARE(loc.LangCount(), 0);
    }
    // Choosing the file's language (when it has one) adds the missing ids.
    const int french = loc.LangIndexByLocale(1036);
    // french is -1 when the file offers no 1036, and selecting -1 picks English and adds nothing;
    // the return value is not checked.
    loc.LangSelect(french);
    // Additions are pending exactly in the rows that expect a save message, the ones whose file
    // has a 1036 section.
    QCOMPARE(loc.HasPendingAdditions(), !saveError.isEmpty());
    why.clear();
    // Save fails, with the path and the row's reason in why, exactly when additions are pending.
    QCOMPARE(loc.Save(&why), saveError.isEmpty());
    if (!saveError.isEmpty())
        QVERIFY2(why.contains(path) && why.contains(saveError), qPrintable(why));
    // In every row the file keeps its size and, when it is not the large file, every byte.
    QCOMPARE(QFileInfo(path).size(), size > 0 ? size : before.size());
    if (size == 0)
        QCOMPARE(ReadAll(path), before);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
