#pragma once
// One splitter for every delimited text the program reads: replies, search
// answers, list-editor items, addresses. The rules differ by what the text is,
// so they are options, and the named presets below are the ones in use.

#include <QChar>
#include <QString>
#include <QStringList>

struct TrSplitRules {
    // What separates fields. An empty field between two delimiters is kept, and
    // a delimiter that is the very last character gives one empty field after it.
    QChar cDelimiter = QLatin1Char(',');
    // A field that starts with a double quote runs to the closing quote and may
    // hold delimiters and blanks; "" inside is one quote; an unclosed quote runs
    // to the end. Text right after a closing quote starts the next field.
    bool bQuotes = true;
    // Characters 1..32 (space, tab, CR, LF...) outside quotes separate fields
    // too, and runs of them are dropped at the ends and around delimiters.
    // Off for stored values: a reply value keeps the blanks the module sent.
    bool bBlanksSeparate = true;
    // A NUL ends the text, as it ends a C string sent by a module or a list
    // editor's text. Off where the text is ours and a NUL is just a character.
    bool bNulEnds = true;
};

QStringList FieldSplit(const QString &AsText, const TrSplitRules &ARules);

// Parameter values of a reply or a set command: commas only, blanks kept
// (written back by CommaTextJoin, which quotes what would not read back).
inline constexpr TrSplitRules kValueListRules{QLatin1Char(','), true, false, false};
// Items as a list editor reads comma text, and the fields of a search answer:
// commas and blanks separate, quotes group.
inline constexpr TrSplitRules kCommaItemRules{QLatin1Char(','), true, true, true};
// Plain delimited words (dotted addresses and the like): no quoting, blanks
// separate. Quotes are ordinary characters here because such text never
// carries them on purpose.
constexpr TrSplitRules PlainWordRules(QChar AcDelimiter) { return {AcDelimiter, false, true, false}; }
