#pragma once
// Language.ini as data: one section per language, named by its locale id in
// decimal, and the section "Custom Resource Strings"; each entry key="value".
//
// Written as UTF-16 little-endian with a byte-order mark, the languages in
// list order, then "Custom Resource Strings", each section's keys sorted
// without regard to letter case, an empty line after each section.
//
// Read: a byte-order mark decides the whole file (UTF-16 LE or BE, UTF-8).
// Without one, each section is read on its own: strict UTF-8 when its bytes
// are valid UTF-8, else the code page of its locale (GBK for 2052, Big5 for
// 1028, windows-1251 for 1049, ...). A file edited in Notepad on a Chinese
// Windows therefore reads as well as one saved by this program.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

inline const QString gsCustomResSection = QStringLiteral("Custom Resource Strings");

// A language's dictionary: keys compared without regard to letter case, kept
// sorted by key; the key keeps the spelling it was first given.
class TLangDict {
public:
    struct TrEntry {
        QString sKey;
        QString sValue;
    };

    // (found, text): the text is empty when the key is missing.
    bool LangLookup(const QString &AsKey, QString *AsText = nullptr) const;
    // Sets the entry, replacing an existing one; an empty key is ignored, and
    // so is one a file line cannot hold (a "=", a line break, blanks around
    // it, a leading ";"). True when the dictionary changed.
    bool LangAdd(const QString &AsKey, const QString &AsText);
    bool Contains(const QString &AsKey) const;
    int Count() const { return static_cast<int>(FEntries.size()); }
    // In dictionary order.
    QList<TrEntry> Entries() const { return FEntries.values(); }

private:
    QMap<QString, TrEntry> FEntries; // by the case-folded key
};

struct TLanguage {
    int iLocale = 0;
    TLangDict Dict;
};

struct TrLangFile {
    QList<TLanguage> Languages;
    TLangDict Custom; // "Custom Resource Strings", written back as read
    // Sections skipped or read with replaced characters, and text before the
    // first section, one line each. A file with warnings is never written back.
    QStringList Warnings;

    // The index of the first language with that locale; -1 when none has it.
    int IndexOf(int AiLocale) const;
};

// Escapes a value for an entry line: CR LF becomes " \n" (blank, backslash,
// n), a lone CR " \r" and a lone LF " \l", so that no line break is left in
// the line; a backslash that stands before n, r or l (any case) is doubled.
QString LangValueEscape(const QString &AsText);
// The reverse: " \n", " \r", " \l" in any letter case become CR LF, CR, LF;
// a doubled backslash before n, r or l becomes one.
QString LangValueUnescape(const QString &AsText);

TrLangFile LangFileParse(const QByteArray &ABytes);
QByteArray LangFileFormat(const TrLangFile &AFile);
