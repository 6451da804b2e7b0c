// The settings file: defaults, integer forms, keys the program does not write,
// and saves that fail.
#include "support/uErrors.h"
#include "support/uGlobals.h"
#include "support/uIniFile.h"
#include "support/uIniFwUp.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uIniSys.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any earlier content, so each test row starts from exactly the given bytes; a failed
// open fails the test.
void WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

} // namespace

// Each slot works on its own file under one temporary directory and on the program-wide settings
// objects, which init resets before every slot and data row.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void defaultsWithoutFile();
    void integers_data();
    void integers();
    void booleans_data();
    void booleans();
    void showStreamWrittenFromProgramValue();
    void handAddedKeySurvives();
    void otherContentSurvives();
    void nullIniDoesNothing();
    void unwritableFileReported_data();
    void unwritableFileReported();
    void fullDiskLeavesPreviousFile();
    void unreadableFileNotOverwritten();
    void foreignFileNotOverwritten_data();
    void foreignFileNotOverwritten();
    void valuesWithLineEnds();
    void roundTrip();

private:
    // One directory for the whole run, removed when the test object is destroyed; files left by
    // earlier slots stay in it until then.
    QTemporaryDir FDir;
    QString FFile;
};

void TestSettings::init()
{
    QVERIFY(FDir.isValid());
    // The name carries the slot's name, so slots never share a file; rows of a data-driven slot do
    // share it, hence the remove below.
    FFile = FDir.filePath(QStringLiteral("Cfg-%1.ini").arg(QTest::currentTestFunction()));
    QFile::remove(FFile);
    // Slots change these globals and the four settings objects, so each is put back to its
    // starting value and no slot sees what the one before left.
    gbShowStream = true;
    gbWaitModuleRespond = true;
    IniOpt() = TIniOpt();
    IniSearch() = TIniSearch();
    IniSys() = TIniSys();
    IniFwUp() = TIniFwUp();
}

void TestSettings::defaultsWithoutFile()
{
    // With no file at the path the load still succeeds and leaves every field at its default.
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATUartSendIntervalMs, 1200);
    QCOMPARE(IniOpt().ATUdpSendIntervalMs, 1000);
    QCOMPARE(IniOpt().ATMaxReSendNum, 3);
    QCOMPARE(IniOpt().ATShowStream, true);
    QCOMPARE(IniOpt().ATWaitModuleRespond, true);
    QCOMPARE(IniSearch().SearchWord, gsDefSearchWord);
    QCOMPARE(gsDefSearchWord.size(), 10);
    QCOMPARE(gsDefSearchWord, gsDefSearchWord.toLower());
    QCOMPARE(IniSearch().SearchPort, 48899);
    QCOMPARE(IniSys().SystemLocale, -1);
    QCOMPARE(IniFwUp().FwUpDevMac, QString());
    QCOMPARE(IniFwUp().FwUpPath, QString());
    QCOMPARE(IniFwUp().FwUpChkMac, true);

    SaveAllSettings(FFile);
    const QString text = QString::fromUtf8(ReadAll(FFile));
    // Each expected line must end in CR LF, so this also checks the line ends the save writes.
    for (const char *line : {"ATUartSendIntervalMs=1200", "ATUdpSendIntervalMs=1000", "ATMaxReSendNum=3", "ShowStream=1",
                             "Word=zerva.test", "Port=48899", "Locale=-1", "DevMac=", "DevIp=", "LoIp=", "Path=",
                             "ChkMac=1", "[AT]", "[Search]", "[System]", "[FwUp]"})
        QVERIFY2(text.contains(QString::fromLatin1(line) + "\r\n"), line);
    // The save does not write this key at all; handAddedKeySurvives shows what happens when the
    // file already holds it.
    QVERIFY(!text.contains("WaitModuleRespond"));
    // Read back, everything is as written.
    IniOpt().ATMaxReSendNum = 9;
    // Setting the field to 9 first proves the load replaces it: the 3 comes from the file, not
    // from memory.
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATMaxReSendNum, 3);
}

void TestSettings::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    // The first seven rows are accepted forms; each row from "five in letters" on is rejected and
    // leaves the field at its default of 3.
    QTest::newRow("decimal") << "5" << 5;
    QTest::newRow("0x prefix") << "0x5" << 5;
    QTest::newRow("0X prefix") << "0X1f" << 31;
    QTest::newRow("$ prefix") << "$A" << 10;
    QTest::newRow("blanks around") << "  7 " << 7;
    QTest::newRow("negative") << "-1" << -1;
    // Read as 32 bits, the hexadecimal value 4294967295 wraps to -1 instead of being rejected as
    // too large, unlike the decimal and 0x rows beyond 32 bits.
    QTest::newRow("$FFFFFFFF is -1") << "$FFFFFFFF" << -1;
    QTest::newRow("five in letters") << "five" << 3;
    QTest::newRow("empty") << "" << 3;
    QTest::newRow("0x alone") << "0x" << 3;
    QTest::newRow("$ not hex") << "$G1" << 3;
    QTest::newRow("two numbers") << "1 2" << 3;
    QTest::newRow("beyond 32 bits") << "99999999999" << 3;
    QTest::newRow("hex beyond 32 bits") << "0x100000000" << 3;
    QTest::newRow("trailing junk") << "5ms" << 3;
}

void TestSettings::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    // The key stands alone in [AT] with CR LF line ends, and the row's value is inserted exactly
    // as given, blanks included.
    WriteAll(FFile, "[AT]\r\nATMaxReSendNum=" + value.toUtf8() + "\r\n");
    TIniOpt opt;
    QVERIFY(opt.LoadFromFile(FFile));
    QCOMPARE(opt.ATMaxReSendNum, expected);
}

void TestSettings::booleans_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
    // Any integer other than 0 reads as true, in whatever form the integer rules accept, so 0x0
    // reads as false.
    QTest::newRow("2 is not 0") << "2" << true;
    QTest::newRow("0x0") << "0x0" << false;
    // A word is not an integer, so the field keeps its default true rather than turning false.
    QTest::newRow("words read as the default") << "false" << true;
}

void TestSettings::booleans()
{
    QFETCH(QString, value);
    QFETCH(bool, expected);
    WriteAll(FFile, "[at]\nshowstream=" + value.toUtf8() + "\n"); // names match in any case, LF alone too
    TIniOpt opt;
    opt.LoadFromFile(FFile);
    QCOMPARE(opt.ATShowStream, expected);
}

void TestSettings::showStreamWrittenFromProgramValue()
{
    WriteAll(FFile, "[AT]\r\nShowStream=0\r\n");
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATShowStream, false);
    // The save takes ShowStream from gbShowStream, not from ATShowStream, so the loaded value only
    // survives if the program copies it over first.
    gbShowStream = IniOpt().ATShowStream; // what the window does at creation
    SaveAllSettings(FFile);
    QVERIFY(ReadAll(FFile).contains("ShowStream=0\r\n"));
    gbShowStream = true; // the program's value, not the field, is written
    SaveAllSettings(FFile);
    QVERIFY(ReadAll(FFile).contains("ShowStream=1\r\n"));
}

void TestSettings::handAddedKeySurvives()
{
    WriteAll(FFile, "[AT]\r\nATMaxReSendNum=2\r\nWaitModuleRespond=0\r\n");
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATWaitModuleRespond, false);
    // The key is loaded into ATWaitModuleRespond, but nothing copies it to gbWaitModuleRespond,
    // which init set to true.
    QCOMPARE(bool(gbWaitModuleRespond), true); // read, but it changes nothing
    IniOpt().ATMaxReSendNum = 4;
    SaveAllSettings(FFile);
    const QByteArray text = ReadAll(FFile);
    // Known keys are rewritten in place: the hand-added key stays exactly once, and the old
    // ATMaxReSendNum=2 is replaced by 4 rather than kept beside it.
    QVERIFY(text.contains("WaitModuleRespond=0\r\n"));
    QVERIFY(text.contains("ATMaxReSendNum=4\r\n"));
    QVERIFY(!text.contains("ATMaxReSendNum=2"));
    QCOMPARE(text.count("WaitModuleRespond"), 1);
}

void TestSettings::otherContentSurvives()
{
    // Three bytes precede the comment; the check below expects the saved text to start at the
    // comment, so they are not written back.
    const QByteArray before = "\xEF\xBB\xBF; written by hand\r\n[Custom]\r\nKey = keep me\r\n\r\n[Search]\r\nWord=ABC\r\n";
    WriteAll(FFile, before);
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniSearch().SearchWord, QStringLiteral("ABC"));
    SaveAllSettings(FFile);
    const QByteArray text = ReadAll(FFile);
    QVERIFY(text.startsWith("; written by hand\r\n[Custom]\r\nKey = keep me\r\n"));
    // The known section is completed in place: Word keeps the value read, and the missing Port is
    // added right after it with its default.
    QVERIFY(text.contains("[Search]\r\nWord=ABC\r\nPort=48899\r\n"));
    TIniFile ini(FFile);
    // Section and key names match regardless of case, and the blanks around "=" are not part of
    // the value.
    QCOMPARE(ini.ReadString("custom", "KEY", ""), QStringLiteral("keep me"));
}

void TestSettings::nullIniDoesNothing()
{
    TIniOpt opt;
    opt.ATMaxReSendNum = 7;
    // The test expects both calls to accept a null pointer and leave the field untouched.
    opt.LoadSettings(nullptr);
    opt.SaveSettings(nullptr);
    QCOMPARE(opt.ATMaxReSendNum, 7);
}

void TestSettings::unwritableFileReported_data()
{
    QTest::addColumn<QString>("kind");
    // Three ways the file cannot be created; in each, both the combined save and a single
    // section's SaveToFile must throw EInOutError.
    QTest::newRow("directory missing") << "missing";
    QTest::newRow("parent is a file") << "file";
    QTest::newRow("target is a directory") << "dir";
}

void TestSettings::unwritableFileReported()
{
    QFETCH(QString, kind);
    QString path;
    if (kind == "missing") {
        path = FDir.filePath("no/such/dir/Cfg.ini");
    } else if (kind == "file") {
        WriteAll(FDir.filePath("plain"), "x");
        path = FDir.filePath("plain/Cfg.ini");
    } else {
        // mkpath makes the target name itself a directory, so no file can be opened there for
        // writing.
        QDir(FDir.path()).mkpath("adir/Cfg.ini");
        path = FDir.filePath("adir/Cfg.ini");
    }
    bool thrown = false;
    try {
        SaveAllSettings(path);
    } catch (const EInOutError &e) {
        thrown = true;
        // The message must name the path, so the user can tell which file failed.
        QVERIFY2(e.Message().contains(path), qPrintable(e.Message()));
    }
    QVERIFY(thrown);
    thrown = false;
    try {
        IniSys().SaveToFile(path);
    } catch (const EInOutError &) {
        thrown = true;
    }
    QVERIFY(thrown);
}

// A disk that fills up during the save: the file size limit stands in for it
// (it holds for root too). The previous file must stay whole.
void TestSettings::fullDiskLeavesPreviousFile()
{
    const QByteArray before = "[AT]\r\nATMaxReSendNum=2\r\nWaitModuleRespond=0\r\n";
    WriteAll(FFile, before);
    // A 4000-character path makes the saved text larger than the 1024-byte limit set below, so the
    // write runs out of room partway.
    IniFwUp().FwUpPath = QString(4000, QLatin1Char('p'));
    struct rlimit old {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going past the file size limit raises SIGXFSZ, which would end the process; ignoring it
    // turns the event into a failed write that the save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        SaveAllSettings(FFile);
    } catch (const EInOutError &) {
        thrown = true;
    }
    // The limit and handler are restored before any QVERIFY, since a failing check returns at once
    // and would leave later slots under the 1024-byte limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(thrown);
    // The earlier content must read back byte for byte, and the directory listing below must hold
    // only this slot's file, so a failed save leaves no partial or extra file.
    QCOMPARE(ReadAll(FFile), before);
    // Nothing left behind beside it.
    QCOMPARE(QDir(FDir.path()).entryList(QStringList{"Cfg-fullDisk*"}, QDir::Files),
             QStringList{QFileInfo(FFile).fileName()});
    // With room again, the same save goes through.
    SaveAllSettings(FFile);
    // The limit is back to its old value, so the same 4000 characters now fit.
    QVERIFY(ReadAll(FFile).contains(QByteArray(4000, 'p')));
}

// A settings path that cannot be read (here: a directory holds its name) is
// not replaced by a file of defaults.
void TestSettings::unreadableFileNotOverwritten()
{
    // Opening a directory as an ini file records a non-empty load error.
    TIniFile ini(FDir.path());
    QVERIFY(!ini.LoadError().isEmpty());
    TIniOpt opt;
    opt.ATMaxReSendNum = 8;
    // A failed load resets the fields to their defaults rather than keeping what was in memory: 8
    // becomes 3.
    QVERIFY(!opt.LoadFromFile(FDir.path()));
    QCOMPARE(opt.ATMaxReSendNum, 3); // defaults in place
    bool thrown = false;
    try {
        opt.SaveToFile(FDir.path());
    } catch (const EInOutError &) {
        thrown = true;
    }
    QVERIFY(thrown);
    // The save throws, and the directory is still there rather than replaced by a file.
    QVERIFY(QFileInfo(FDir.path()).isDir());
}

// A file we did not write (random bytes, another encoding, something huge):
// the defaults are used, the message names the file and the cause, and saving
// leaves every byte of it as it was.
void TestSettings::foreignFileNotOverwritten_data()
{
    QTest::addColumn<QByteArray>("head"); // the file's first bytes
    QTest::addColumn<qint64>("size");     // the file's size (the rest zeros)
    QTest::addColumn<QString>("cause");
    // A fixed seed gives the same 4096 bytes on every run; each byte is taken from the top bits of
    // the running value.
    QByteArray random(4096, '\0');
    quint32 x = 12345;
    for (char &c : random) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    QTest::newRow("random bytes") << random << qint64(random.size()) << "not UTF-8 text";
    QTest::newRow("GBK text") << QByteArray("[Search]\r\nWord=\xc4\xa3\xbf\xe9\r\n") << qint64(0) << "not UTF-8 text";
    // 100 * 1024 * 1024 = 104857600 bytes, the count the message must quote.
    QTest::newRow("100 MB") << QByteArray("[AT]\r\nATMaxReSendNum=7\r\n") << qint64(100) * 1024 * 1024
                            << "larger than 1024 KiB (104857600 bytes)";
    // One byte past TIniFile::kMaxFileSize is already refused, and the message gives the exact
    // size.
    QTest::newRow("just over the limit") << QByteArray("[AT]\r\n") << TIniFile::kMaxFileSize + 1
                                         << QStringLiteral("larger than 1024 KiB (%1 bytes)").arg(TIniFile::kMaxFileSize + 1);
}

void TestSettings::foreignFileNotOverwritten()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(QString, cause);
    {
        QFile f(FFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
        if (size > head.size())
            QVERIFY(f.resize(size)); // sparse: no 100 MB written to disk
    }
    // Shift binds tighter than <, so this reads only files below 1048576 bytes; the two large rows
    // are compared by size alone afterwards.
    const QByteArray before = QFileInfo(FFile).size() < 1 << 20 ? [&] {
        QFile f(FFile);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray();
    const qint64 sizeBefore = QFileInfo(FFile).size();
    IniOpt().ATMaxReSendNum = 9;
    QString error;
    // The load fails for all four rows, and the error text comes back through the pointer.
    QVERIFY(!LoadAllSettings(FFile, &error));
    QCOMPARE(IniOpt().ATMaxReSendNum, 3); // the defaults, not what was in memory
    QVERIFY2(error.contains(FFile) && error.contains(cause), qPrintable(error));
    bool thrown = false;
    try {
        SaveAllSettings(FFile);
    } catch (const EInOutError &e) {
        // Only a throw whose message names the file counts; an exception about something else
        // leaves thrown false.
        thrown = e.Message().contains(FFile);
    }
    QVERIFY(thrown);
    // The size, and for small files every byte, must be unchanged after the refused save.
    QCOMPARE(QFileInfo(FFile).size(), sizeBefore);
    if (!before.isEmpty()) {
        QFile f(FFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestSettings::valuesWithLineEnds()
{
    // The value holds CR LF pairs and a section line; written raw, it would add an [AT] section
    // setting ATMaxReSendNum to 99.
    IniSearch().SearchWord = "abc\r\n[AT]\r\nATMaxReSendNum=99";
    SaveAllSettings(FFile);
    IniOpt() = TIniOpt();
    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATMaxReSendNum, 3);
    // Each CR and each LF became one blank, so the whole value stays on the Word line and
    // ATMaxReSendNum keeps its default 3.
    QCOMPARE(IniSearch().SearchWord, QStringLiteral("abc  [AT]  ATMaxReSendNum=99"));
}

// Every section saved on its own and read back, with values that are not the
// defaults: text with blanks, "=" and Chinese characters, negative numbers.
void TestSettings::roundTrip()
{
    TIniOpt opt;
    opt.ATUartSendIntervalMs = 250;
    opt.ATUdpSendIntervalMs = -5;
    opt.ATMaxReSendNum = 0;
    TIniSearch search;
    search.SearchWord = QString::fromUtf8("HF=A11;x y");
    // 70000 does not fit a 16-bit port, yet it is kept as read.
    search.SearchPort = 70000;
    TIniSys sys;
    sys.SystemLocale = 2052;
    TIniFwUp fw;
    fw.FwUpDevMac = "ACCF23000001";
    fw.FwUpDevIp = "192.168.1.50";
    fw.FwUpLoIp = "192.168.1.2";
    fw.FwUpPath = QString::fromUtf8("/home/tech/固件/gw v2.bin");
    fw.FwUpChkMac = false;
    // opt.SaveToFile writes ShowStream from this global, so false here is what must come back; it
    // is set back to true before the load.
    gbShowStream = false;
    // Four saves to the same file: each writes its section into the existing file and keeps what
    // the earlier saves put there.
    opt.SaveToFile(FFile);
    fw.SaveToFile(FFile);
    search.SaveToFile(FFile);
    sys.SaveToFile(FFile);
    gbShowStream = true;

    QVERIFY(LoadAllSettings(FFile));
    QCOMPARE(IniOpt().ATUartSendIntervalMs, 250);
    QCOMPARE(IniOpt().ATUdpSendIntervalMs, -5);
    QCOMPARE(IniOpt().ATMaxReSendNum, 0);
    QCOMPARE(IniOpt().ATShowStream, false);
    QCOMPARE(IniSearch().SearchWord, search.SearchWord);
    QCOMPARE(IniSearch().SearchPort, 70000); // no range check: taken as read
    QCOMPARE(IniSys().SystemLocale, 2052);
    QCOMPARE(IniFwUp().FwUpDevMac, fw.FwUpDevMac);
    QCOMPARE(IniFwUp().FwUpDevIp, fw.FwUpDevIp);
    QCOMPARE(IniFwUp().FwUpLoIp, fw.FwUpLoIp);
    QCOMPARE(IniFwUp().FwUpPath, fw.FwUpPath);
    QCOMPARE(IniFwUp().FwUpChkMac, false);
    // Each section exactly once.
    const QByteArray text = ReadAll(FFile);
    // Had a save appended its section instead of merging it, a section name would appear more than
    // once.
    for (const char *sec : {"[AT]", "[Search]", "[System]", "[FwUp]"})
        QCOMPARE(text.count(sec), 1);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
