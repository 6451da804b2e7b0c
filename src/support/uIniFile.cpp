#include "support/uIniFile.h"

#include "support/uErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Writes data to a new file beside the target and renames it over the target
// once every byte is on disk. Every system call is checked: QSaveFile was seen
// to report success for a file that a size limit had cut short.
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString &error)
{
    const QByteArray target = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray tmpl = target + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
        error = ErrnoText(err);
        return false;
    };
    // The new file gets the old one's permissions, or the usual ones for a new file.
    struct stat st {};
    mode_t mode;
    if (::stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        error = ErrnoText(err);
        return false;
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        error = ErrnoText(err);
        return false;
    }
    return true;
}

} // namespace

TIniFile::TIniFile(const QString &fileName)
    : FFileName(fileName)
{
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        FLoadError = f.errorString();
        return;
    }
    if (f.size() > kMaxFileSize) {
        FLoadError = QStringLiteral("larger than %1 KiB (%2 bytes)").arg(kMaxFileSize / 1024).arg(f.size());
        return;
    }
    LoadContents(f.read(kMaxFileSize + 1));
}

TIniFile TIniFile::FromContents(const QString &fileName, const QByteArray &contents)
{
    TIniFile ini;
    ini.FFileName = fileName;
    ini.LoadContents(contents);
    return ini;
}

void TIniFile::LoadContents(QByteArray data)
{
    if (data.size() > kMaxFileSize) {
        FLoadError = QStringLiteral("larger than %1 KiB (%2 bytes)").arg(kMaxFileSize / 1024).arg(data.size());
        return;
    }
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Text that is not UTF-8 would come back changed when the file is saved
    // (each bad byte a replacement character): such a file is not ours to
    // rewrite, so it is reported and left alone.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        FLoadError = QStringLiteral("not UTF-8 text");
        return;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FLines = text.split(QLatin1Char('\n'));
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast(); // the final line end
}

// Every lookup walks the lines, so this looks at the text in place: no copy
// per line (a file of many lines would otherwise make each lookup slow).
static bool IsSectionLine(const QString &line, QString *name)
{
    const QStringView t = QStringView(line).trimmed();
    if (t.size() < 2 || t.front() != QLatin1Char('[') || t.back() != QLatin1Char(']'))
        return false;
    if (name)
        *name = t.mid(1, t.size() - 2).trimmed().toString();
    return true;
}

// The key and value of a "key=value" line, as views into the line.
static bool LineKeyView(QStringView line, QStringView &key, QStringView &value)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty() || t.front() == QLatin1Char(';') || t.front() == QLatin1Char('#'))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    // Quotes around a whole value are dropped, as the Windows routines do.
    if (value.size() >= 2 && ((value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"'))
                              || (value.front() == QLatin1Char('\'') && value.back() == QLatin1Char('\''))))
        value = value.mid(1, value.size() - 2);
    return true;
}

bool TIniFile::LineKey(const QString &line, QString &key, QString &value)
{
    QStringView k, v;
    if (!LineKeyView(line, k, v))
        return false;
    key = k.toString();
    value = v.toString();
    return true;
}

qsizetype TIniFile::FindSection(const QString &section) const
{
    QString name;
    for (qsizetype i = 0; i < FLines.size(); ++i)
        if (IsSectionLine(FLines[i], nullptr) && IsSectionLine(FLines[i], &name)
            && name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype TIniFile::FindKey(const QString &section, const QString &key) const
{
    const qsizetype s = FindSection(section);
    if (s < 0)
        return -1;
    QStringView k, v;
    for (qsizetype i = s + 1; i < FLines.size() && !IsSectionLine(FLines[i], nullptr); ++i)
        if (LineKeyView(FLines[i], k, v) && k.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    return FindKey(section, key) >= 0;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const qsizetype i = FindKey(section, key);
    QString k, v;
    if (i < 0 || !LineKey(FLines[i], k, v))
        return def;
    return v;
}

bool TIniFile::ParseInteger(const QString &text, int &value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(QLatin1Char('-'))) {
        negative = true;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1Char('+'))) {
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) // no blanks or signs inside the digits
        if (!c.isLetterOrNumber())
            return false;
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return false;
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFull) {
        // Hexadecimal spells the 32 bits: $FFFFFFFF is -1.
        value = static_cast<int>(static_cast<uint32_t>(magnitude));
        return true;
    }
    const qlonglong v = negative ? -static_cast<qlonglong>(magnitude) : static_cast<qlonglong>(magnitude);
    if (magnitude > 0x80000000ull || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int v = 0;
    return ParseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // Line ends inside a value would break the file apart.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = key + QLatin1Char('=') + v;
    const qsizetype k = FindKey(section, key);
    if (k >= 0) {
        if (FLines[k] != line) {
            FLines[k] = line;
            FbDirty = true;
        }
        return;
    }
    qsizetype s = FindSection(section);
    if (s < 0) {
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty())
            FLines << QString();
        FLines << QLatin1Char('[') + section + QLatin1Char(']');
        FLines << line;
        FbDirty = true;
        return;
    }
    // After the section's last key (before trailing blank lines).
    qsizetype end = s + 1;
    while (end < FLines.size() && !IsSectionLine(FLines[end], nullptr))
        ++end;
    qsizetype at = end;
    while (at > s + 1 && FLines[at - 1].trimmed().isEmpty())
        --at;
    FLines.insert(at, line);
    FbDirty = true;
}

void TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::UpdateFile()
{
    if (!FbDirty && QFileInfo::exists(FFileName))
        return;
    if (!FLoadError.isEmpty())
        throw EInOutError(QStringLiteral("Cannot save %1: it could not be read (%2), so saving would lose its contents")
                              .arg(FFileName, FLoadError));
    QByteArray data;
    for (const QString &l : std::as_const(FLines))
        data += l.toUtf8() + "\r\n";
    QString error;
    if (!WriteFileAtomically(FFileName, data, error))
        throw EInOutError(QStringLiteral("Cannot save %1: %2").arg(FFileName, error));
    FbDirty = false;
}
