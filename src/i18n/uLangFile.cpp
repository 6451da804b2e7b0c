/*
 * Reads and writes Language.ini as a TrLangFile. LangFileParse first splits the file into
 * sections: as decoded text when a byte-order mark is present, as raw byte lines otherwise. It
 * then decodes each raw section on its own in DecodeSection and turns its key=value lines into a
 * TLangDict through ReadEntries, LangValueUnescape and LangAdd. LangFileFormat goes the other way
 * with LangValueEscape and always writes UTF-16 LE with a mark, so a file it wrote is read back
 * through the byte-order-mark path. Keys are stored by their case-folded form, so lookups,
 * replacements and the written order all ignore letter case.
 */
#include "i18n/uLangFile.h"

#include "i18n/uLocaleIds.h"

#include <QStringDecoder>
#include <QStringEncoder>

// ---------------------------------------------------------------- dictionary

bool TLangDict::LangLookup(const QString &AsKey, QString *AsText) const
{
    // Case folding makes "Save", "SAVE" and "save" one and the same entry.
    const auto it = FEntries.constFind(AsKey.toCaseFolded());
    if (AsText)
        *AsText = it == FEntries.cend() ? QString() : it->sValue;
    return it != FEntries.cend();
}

bool TLangDict::LangAdd(const QString &AsKey, const QString &AsText)
{
    // A key that an entry line cannot hold back is not taken: it would come
    // back from the file as another key, or as none.
    if (AsKey.isEmpty() || AsKey != AsKey.trimmed() || AsKey.contains(u'=') || AsKey.contains(u'\r')
        || AsKey.contains(u'\n') || AsKey.startsWith(u';'))
        return false;
    const QString folded = AsKey.toCaseFolded();
    auto it = FEntries.find(folded);
    if (it == FEntries.end()) {
        FEntries.insert(folded, TrEntry{AsKey, AsText});
        return true;
    }
    // An equal value leaves the dictionary as it is and reports false, so callers can record only
    // real changes; on a change only the value is replaced.
    if (it->sValue == AsText)
        return false;
    it->sValue = AsText;
    return true;
}

bool TLangDict::Contains(const QString &AsKey) const
{
    return FEntries.contains(AsKey.toCaseFolded());
}

int TrLangFile::IndexOf(int AiLocale) const
{
    for (int i = 0; i < Languages.size(); ++i)
        if (Languages.at(i).iLocale == AiLocale)
            return i;
    return -1;
}

// ---------------------------------------------------------------- escapes

namespace {

bool IsEscapeLetter(QChar c)
{
    const char16_t u = c.toLower().unicode();
    return u == u'n' || u == u'r' || u == u'l';
}

} // namespace

QString LangValueEscape(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size() + 8);
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        // CR LF is taken as one pair and consumed whole, so "a" CR LF "b" becomes "a", blank,
        // backslash, "n", "b" rather than the two escapes for CR and LF.
        if (c == u'\r' && i + 1 < AsText.size() && AsText.at(i + 1) == u'\n') {
            out += QStringLiteral(" \\n");
            ++i;
        } else if (c == u'\r') {
            out += QStringLiteral(" \\r");
        } else if (c == u'\n') {
            out += QStringLiteral(" \\l");
        } else if (c == u'\\' && i + 1 < AsText.size() && IsEscapeLetter(AsText.at(i + 1))) {
            out += QStringLiteral("\\\\");
        } else {
            out += c;
        }
    }
    return out;
}

QString LangValueUnescape(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size());
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        // Looks two characters ahead of the current one: a blank followed by backslash and letter
        // is a line break, and a backslash followed by backslash and letter is an escaped
        // backslash. Anything else is copied one character at a time.
        if (i + 2 < AsText.size() && AsText.at(i + 1) == u'\\' && IsEscapeLetter(AsText.at(i + 2))) {
            if (c == u' ') {
                const char16_t letter = AsText.at(i + 2).toLower().unicode();
                // "n" gives CR LF and "r" gives CR; the only letter left after IsEscapeLetter is
                // "l", which gives LF.
                out += letter == u'n' ? QStringLiteral("\r\n") : letter == u'r' ? QStringLiteral("\r") : QStringLiteral("\n");
                i += 2;
                continue;
            }
            if (c == u'\\') {
                out += u'\\';
                // The letter keeps its case, so backslash, backslash, "N" reads back as backslash,
                // "N".
                out += AsText.at(i + 2);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------- reading

namespace {

// One section's lines, still in the file's bytes (or already decoded when the
// whole file had a byte-order mark).
struct TRawSection {
    QString sName;
    // Only one of Lines and Decoded is filled, depending on whether the file had a byte-order
    // mark.
    QList<QByteArray> Lines;
    QStringList Decoded;
};

// CR, LF and CR LF each end a line, the pair counting as one break. Empty lines are kept, and a
// final line without a break is kept too, but a trailing break adds no empty line: "a" CR LF "b"
// CR "c" LF gives "a", "b", "c".
QList<QByteArray> SplitLines(const QByteArray &ABytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < ABytes.size(); ++i) {
        const char c = ABytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines << ABytes.mid(start, i - start);
        if (c == '\r' && i + 1 < ABytes.size() && ABytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    if (start < ABytes.size())
        lines << ABytes.mid(start);
    return lines;
}

// Neither blank nor a comment.
template <typename TLine>
bool IsTextLine(const TLine &ALine)
{
    const TLine t = ALine.trimmed();
    return !t.isEmpty() && !t.startsWith(';');
}

// "[name]" with blanks around; the name trimmed. Section lines are ASCII in
// every code page we read, so the raw bytes tell.
bool SectionName(const QByteArray &ALine, QString *AsName)
{
    const QByteArray t = ALine.trimmed();
    // Both overloads need at least the two brackets. "[]" gives an empty name, which SectionLocale
    // turns into 0, so that section is skipped with a warning.
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return false;
    *AsName = QString::fromLatin1(t.mid(1, t.size() - 2)).trimmed();
    return true;
}

bool SectionName(const QString &ALine, QString *AsName)
{
    const QString t = ALine.trimmed();
    if (t.size() < 2 || t.front() != u'[' || t.back() != u']')
        return false;
    *AsName = t.mid(1, t.size() - 2).trimmed();
    return true;
}

QStringList DecodeSection(const TRawSection &ASection, int AiLocale, QStringList &AWarnings)
{
    // The lines are joined with LF so that one decoder pass covers the section; the result is
    // split at LF again.
    const QByteArray body = ASection.Lines.join('\n');
    {
        // Strict UTF-8 comes first: pure ASCII always passes here, and the code page is tried only
        // when some byte sequence is not valid UTF-8.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(body);
        if (!utf8.hasError())
            return text.split(u'\n');
    }
    // The Custom section arrives with locale 0, which has no code page, so invalid UTF-8 there
    // goes straight to the warning.
    const QByteArray enc = CodePageEncoding(LocaleCodePage(AiLocale));
    if (!enc.isEmpty()) {
        QStringDecoder cp(enc.constData());
        if (cp.isValid()) {
            const QString text = cp(body);
            if (!cp.hasError())
                return text.split(u'\n');
        }
    }
    AWarnings << QStringLiteral("Language.ini: section [%1] is neither UTF-8 nor in the code page of its language; "
                                "unreadable characters were replaced")
                     .arg(ASection.sName);
    // The lossy fallback still keeps every line, with the unreadable sequences replaced.
    return QString::fromUtf8(body).split(u'\n');
}

void ReadEntries(const QStringList &ALines, TLangDict &ADict)
{
    for (const QString &line : ALines) {
        // A line with no "=", or with "=" as its first character, is not an entry. A comment line
        // that holds "=" is dropped by the ";" test below.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty() || key.startsWith(u';'))
            continue;
        // Example: a line of Caption, blanks, "=", blanks and then "  Open " in quotes gives the
        // key "Caption" and the value "  Open ". The blanks outside the quotes are trimmed and
        // those inside are kept.
        QString value = line.mid(eq + 1).trimmed();
        // Only a value between quotes loses them: a value typed without
        // quotes keeps its first and last characters.
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            value = value.mid(1, value.size() - 2);
        // A later line with the same key, in any letter case, replaces the earlier value.
        ADict.LangAdd(key, LangValueUnescape(value));
    }
}

// The locale of a section name: a whole positive decimal number.
int SectionLocale(const QString &AsName)
{
    // toInt in base 10 fails on anything that is not a whole number, and ids of zero or below also
    // read as 0, which the caller treats as invalid: "2052" gives 2052, while "zh" and "-3" give
    // 0.
    bool ok = false;
    const int id = AsName.toInt(&ok, 10);
    return ok && id > 0 ? id : 0;
}

} // namespace

TrLangFile LangFileParse(const QByteArray &ABytes)
{
    TrLangFile file;
    QList<TRawSection> sections;
    auto addSection = [&sections](const QString &name) { sections.append(TRawSection{name, {}, {}}); };

    bool decoded = false;
    QString whole;
    int outside = 0; // text lines before the first section
    // These are the byte-order marks of UTF-16 LE, UTF-16 BE and UTF-8, checked in that order. The
    // mark is cut off before decoding.
    if (ABytes.startsWith("\xFF\xFE")) {
        whole = QStringDecoder(QStringDecoder::Utf16LE)(ABytes.mid(2));
        decoded = true;
    } else if (ABytes.startsWith("\xFE\xFF")) {
        whole = QStringDecoder(QStringDecoder::Utf16BE)(ABytes.mid(2));
        decoded = true;
    } else if (ABytes.startsWith("\xEF\xBB\xBF")) {
        whole = QString::fromUtf8(ABytes.mid(3));
        decoded = true;
    }

    if (decoded) {
        // Turning CR LF into LF first and then each lone CR into LF lets a single split at LF
        // treat all three line ends alike, as SplitLines does for bytes.
        whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        whole.replace(u'\r', u'\n');
        for (const QString &line : whole.split(u'\n')) {
            QString name;
            if (SectionName(line, &name))
                addSection(name);
            else if (!sections.isEmpty())
                sections.last().Decoded << line;
            else if (IsTextLine(line))
                ++outside;
        }
    } else {
        // Lines before the first section header belong to no section. Only text lines among them
        // are counted for the warning; blank and comment lines are not.
        for (const QByteArray &line : SplitLines(ABytes)) {
            QString name;
            if (SectionName(line, &name))
                addSection(name);
            else if (!sections.isEmpty())
                sections.last().Lines << line;
            else if (IsTextLine(line))
                ++outside;
        }
    }

    if (outside > 0)
        file.Warnings << QStringLiteral("Language.ini: %1 line(s) before the first section ignored").arg(outside);

    for (const TRawSection &s : sections) {
        // The Custom section is matched without regard to letter case. It is decoded with locale
        // 0, so only UTF-8 is tried for it.
        const bool custom = s.sName.compare(gsCustomResSection, Qt::CaseInsensitive) == 0;
        const int locale = custom ? 0 : SectionLocale(s.sName);
        if (!custom && locale == 0) {
            file.Warnings << QStringLiteral("Language.ini: section [%1] skipped: its name is not a locale id "
                                            "(a positive decimal number such as 2052)")
                                 .arg(s.sName);
            continue;
        }
        // With a byte-order mark the section is already text and needs no decoding here.
        const QStringList lines = decoded ? s.Decoded : DecodeSection(s, locale, file.Warnings);
        if (custom) {
            ReadEntries(lines, file.Custom);
            continue;
        }
        // A second section of the same locale adds to the first.
        int index = file.IndexOf(locale);
        // Two sections for the same locale give one TLanguage: entries of the second section
        // replace equal keys of the first.
        if (index < 0) {
            file.Languages.append(TLanguage{locale, {}});
            index = static_cast<int>(file.Languages.size()) - 1;
        }
        ReadEntries(lines, file.Languages[index].Dict);
    }
    return file;
}

// ---------------------------------------------------------------- writing

QByteArray LangFileFormat(const TrLangFile &AFile)
{
    QString text;
    auto section = [&text](const QString &name, const TLangDict &dict) {
        text += u'[' + name + QStringLiteral("]\r\n");
        for (const TLangDict::TrEntry &e : dict.Entries())
            text += e.sKey + QStringLiteral("=\"") + LangValueEscape(e.sValue) + QStringLiteral("\"\r\n");
        text += QStringLiteral("\r\n");
    };
    for (const TLanguage &l : AFile.Languages)
        section(QString::number(l.iLocale), l.Dict);
    // The languages keep their list order. The Custom section comes last and is written even when
    // it is empty.
    section(gsCustomResSection, AFile.Custom);
    // UTF-16 LE with a mark can hold any character, and the parser reads it back through its
    // byte-order-mark path.
    QStringEncoder enc(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    return enc(text);
}
