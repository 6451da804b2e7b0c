#pragma once
// A Windows-style INI file held in memory: sections in square brackets, lines
// of key=value. Section and key names match without regard to case, as the
// Windows routines do. Everything not touched (other sections, keys added by
// hand, comments, blank lines) is written back as it was read.
//
// UpdateFile writes atomically (a temporary file renamed over the old one),
// so a crash or a full disk during the save leaves the previous file whole.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TIniFile {
public:
    // A settings file is a few kilobytes; anything this large was not written
    // by us and would only fill memory.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    // Reads the file; a missing file is an empty one. When the file exists but
    // cannot be read, is larger than kMaxFileSize or is not UTF-8 text, the
    // object is empty, LoadError() says why, and UpdateFile refuses to write.
    explicit TIniFile(const QString &fileName);
    // The same object for contents already in memory, as if read from fileName.
    static TIniFile FromContents(const QString &fileName, const QByteArray &contents);

    const QString &FileName() const { return FFileName; }
    const QString &LoadError() const { return FLoadError; }

    bool ValueExists(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal with a "$" or "0x" prefix; anything else (or a
    // value outside 32 bits) gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // Read as an integer; true when not 0.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    // Writes the file if anything changed. Throws EInOutError (with the path
    // and the reason) when it cannot; the previous file is then left as it was.
    void UpdateFile();

    // The integer rules of ReadInteger, on their own.
    static bool ParseInteger(const QString &text, int &value);

private:
    TIniFile() = default;
    void LoadContents(QByteArray data);

    struct TEntry {
        qsizetype iLine; // index into FLines
        QString sValue;
    };
    qsizetype FindSection(const QString &section) const; // line index of "[section]" or -1
    qsizetype FindKey(const QString &section, const QString &key) const; // line index or -1
    static bool LineKey(const QString &line, QString &key, QString &value);

    QString FFileName;
    QString FLoadError;
    QStringList FLines;
    bool FbDirty = false;
};
