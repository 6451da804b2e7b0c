#pragma once
// A program's --help text read back into its parts, so that the man page and
// the shell completion are made from the very text the program prints.
//
// The text is what QCommandLineParser writes, or a hand-written text in the
// same shape: "Usage: ..." (further usage forms indented below it), paragraphs
// separated by blank lines, and lists under a heading line ending in ':'
// ("Options:", "Arguments:", "Verbs:"), one entry per line as a term, two or
// more blanks and its text, continued on lines indented further.

#include <QList>
#include <QString>
#include <QStringList>

struct TrHelpEntry {
    QString sTerm;   // "-h, --help", "--catalog <FILE>", "read"
    QString sText;   // its lines joined by blanks
};

struct TrHelpList {
    QString sHeading; // without the ':'
    QList<TrHelpEntry> Entries;
};

// One block of the text, in the order it appears.
struct TrHelpBlock {
    enum TKind { hbParagraph, hbPreformatted, hbList };
    TKind Kind = hbParagraph;
    QStringList Lines;  // paragraph and preformatted lines as written
    TrHelpList List;    // hbList
};

struct TrHelpDoc {
    QStringList Usage;  // each usage form, without "Usage: "
    QList<TrHelpBlock> Blocks;

    // The first sentence of the first paragraph, without its full stop.
    QString Summary() const;
    // The entries of the list with this heading (empty when there is none).
    QList<TrHelpEntry> ListEntries(const QString &AsHeading) const;
};

TrHelpDoc ParseHelpText(const QString &AsText);

// An option and whether a value follows it: "--catalog" "FILE", "--json" "".
struct TrHelpOption {
    QString sName;
    QString sValue;
};

// Every option the text names, in its usage forms, its option list and its
// paragraphs ("-o FILE", "[--catalog FILE]", "--wait <MS>"), each once, in the
// order first seen; a value name is taken from the option list first.
QList<TrHelpOption> HelpOptions(const TrHelpDoc &ADoc);

// The positional arguments that the usage forms name after the options
// (the words after the program and the verb that are not options).
QStringList HelpPositionals(const TrHelpDoc &ADoc, int AiSkipWords);
