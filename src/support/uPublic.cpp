/*
 * Resolves the program's config and data files through the platform path helpers, and provides
 * string tests, address checks and byte-to-text conversions. The prefix and suffix tests share
 * SameText, which upper-cases only ASCII letters, so non-ASCII letters must match exactly;
 * HexStrToBytes relies on HexDigit and throws on bad pairs.
 */
#include "support/uPublic.h"

#include "model/uFieldSplit.h"
#include "platform/ansi.h"
#include "platform/paths.h"
#include "support/uErrors.h"

QString GetExePath() { return AppExeDir(); }
QString GetCfgIniFile() { return AppFilePath(QStringLiteral("Cfg.ini"), TAppFileKind::Config); }
QString GetLanguageIniFile() { return AppFilePath(QStringLiteral("Language.ini"), TAppFileKind::Config); }
QString GetDataDbFile() { return AppFilePath(QStringLiteral("data.db"), TAppFileKind::Data); }
QString GetEthCareDbFile() { return AppFilePath(QStringLiteral("EthCare.db"), TAppFileKind::Data); }
QString GetSoftCfgIniFile() { return AppFilePath(QStringLiteral("SoftCfg.ini"), TAppFileKind::Config); }

bool StrContains(const QString &s, const QString &sub)
{
    // An empty sub is reported as not contained.
    return !sub.isEmpty() && s.contains(sub);
}

QString StrRemove(const QString &s, const QString &sub)
{
    if (sub.isEmpty())
        return s;
    return QString(s).remove(sub, Qt::CaseSensitive);
}

QString StrRemoveAll(const QString &s, const QStringList &subs)
{
    QString r = s;
    // Removals run in list order on the result so far, so one removal can create a later match:
    // "abbc" with ["b", "ac"] ends empty.
    for (const QString &sub : subs)
        r = StrRemove(r, sub);
    return r;
}

static QString AsciiUpper(QStringView s)
{
    QString r = s.toString();
    for (QChar &c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return r;
}

static bool SameText(QStringView a, QStringView b, bool ignoreCase)
{
    return ignoreCase ? AsciiUpper(a) == AsciiUpper(b) : a == b;
}

bool StrStartsWith(QString &s, const QString &sub, bool del, bool ignoreCase)
{
    // A sub longer than s fails before any slicing; an empty sub always matches and, with del set,
    // removes nothing.
    if (sub.size() > s.size())
        return false;
    if (!SameText(QStringView(s).left(sub.size()), sub, ignoreCase))
        return false;
    if (del)
        s.remove(0, sub.size());
    return true;
}

bool StrEndsWith(QString &s, const QString &sub, bool del, bool ignoreCase)
{
    if (sub.size() > s.size())
        return false;
    if (!SameText(QStringView(s).right(sub.size()), sub, ignoreCase))
        return false;
    if (del)
        s.chop(sub.size());
    return true;
}

QStringList SplitStr(const QString &s, QChar delimiter)
{
    return FieldSplit(s, PlainWordRules(delimiter));
}

bool IsIpStr(const QString &s)
{
    const QStringList parts = SplitStr(s, QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        const int v = p.toInt(&ok); // takes a sign, like the platform's conversion
        // The cast to unsigned turns a negative value into a huge one, so a single test rejects
        // both "-1" and "256".
        if (!ok || static_cast<unsigned>(v) > 255u)
            return false;
    }
    return true;
}

bool IsMacStr(const QString &s, const QString &prefix)
{
    // All 12 characters, the prefix included, must be hex digits of either case; an empty prefix
    // accepts any start.
    if (s.size() != 12 || !s.startsWith(prefix, Qt::CaseSensitive))
        return false;
    for (QChar c : s) {
        const ushort u = c.unicode();
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

QString BytesToStr(const char *p, int count)
{
    return AnsiToString(QByteArray(p, count));
}

QString BytesToHexStr(const char *p, int count, const QString &sep)
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    // The separator follows every byte, the last one included: {0x0A, 0xFF} with " " gives "0A FF
    // ".
    out.reserve(count * (2 + sep.size()));
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0xF]);
        out += sep;
    }
    return out;
}

QString BytesToHexStr(const QByteArray &bytes, const QString &sep)
{
    return BytesToHexStr(bytes.constData(), static_cast<int>(bytes.size()), sep);
}

static int HexDigit(QChar c)
{
    const ushort u = c.unicode();
    // Returns the digit's value, or -1 for any other character, which HexStrToBytes turns into
    // EConvertError.
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

QByteArray HexStrToBytes(const QString &s)
{
    QString t = s;
    // Only spaces are removed, so a tab makes its pair invalid. Example: "0A F" becomes "0AF",
    // which gives the single byte 0x0A, and the lone F is dropped.
    t.remove(QLatin1Char(' '));
    QByteArray out;
    out.reserve(t.size() / 2);
    for (qsizetype i = 0; i + 1 < t.size(); i += 2) {
        const int hi = HexDigit(t.at(i));
        const int lo = HexDigit(t.at(i + 1));
        if (hi < 0 || lo < 0)
            throw EConvertError(QStringLiteral("'%1' is not a valid hexadecimal byte").arg(t.mid(i, 2)));
        out.append(static_cast<char>((hi << 4) | lo));
    }
    return out;
}
