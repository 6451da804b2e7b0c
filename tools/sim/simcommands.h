#pragma once
// The commands a simulated module knows, with their initial values: read from
// a catalog file, or a small built-in set.

#include <QList>
#include <QString>

struct TSimCommand {
    QString sWord;   // the text after "AT+"
    QString sValues; // comma text of the parameters' values
};

class TSimCommandSet {
public:
    // A few commands of a serial device server, enough to try the tool
    // without a catalog file.
    static TSimCommandSet BuiltIn();
    // Every command of a catalog file, in catalog order, with its parameters'
    // default values joined as comma text. False (and why in *error) when the
    // file cannot be read as a catalog.
    static bool FromCatalog(const QString &fileName, TSimCommandSet &set, QString *error);

    // Adds the command, or replaces the values of one with the same word.
    void Set(const QString &word, const QString &values);
    // The command with that word (letter case ignored, as modules do), or null.
    const TSimCommand *Find(const QString &word) const;
    TSimCommand *Find(const QString &word);
    const QList<TSimCommand> &Items() const { return FItems; }

private:
    QList<TSimCommand> FItems;
};
