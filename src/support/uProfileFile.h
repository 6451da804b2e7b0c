#pragma once
// Profiles: the set commands a group of modules should end up with. A profile
// is the export file (every export is a profile): one "AT+CMD=values" per
// line, in UTF-16 with a byte-order mark, UTF-8 with or without one, or
// GB18030. Lines may hold placeholders "${column}" that each module fills
// from its own values (a CSV row, an address range); a line starting with
// "#" is a comment, blank lines are ignored. Pure functions over bytes, so
// that the window, mirdo-cli and a fuzz target read profiles alike.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Larger files are refused by ProfileLoadFile without being read.
inline constexpr qint64 kProfileMaxFileBytes = 1024 * 1024;

struct TrProfileCmd {
    int iLine = 0;       // from 1
    QString sCmdWord;    // as written after "AT+"
    QString sValues;     // the text after "=", placeholders unfilled
    QStringList Columns; // the placeholders the values name, in order of first use
};

struct TrProfile {
    QList<TrProfileCmd> Cmds;
    bool bOk = true;
    QStringList Errors; // "line N: why", one per faulty line
};

// Reads the commands out of a profile's bytes. A line that is not a set
// command, an unclosed or empty "${", and a command set twice are errors
// naming their line; the other lines are still read.
TrProfile ProfileParse(const QByteArray &AData);

// The errors of a parsed profile against what it will meet: commands the
// catalog lacks (AKnownCmds in upper case) and placeholders that no column
// fills (AColumns, any case), and values holding other than printable ASCII
// (the network link to the modules carries nothing else). Each names its line.
QStringList ProfileCheck(const TrProfile &AProfile, const QSet<QString> &AKnownCmds, const QStringList &AColumns);

// Every placeholder the profile uses, in order of first use.
QStringList ProfileColumns(const TrProfile &AProfile);

// A command's values with its placeholders filled from AValues (keys in
// lower case). A placeholder without a value is left as it is.
QString ProfileFill(const TrProfileCmd &ACmd, const QHash<QString, QString> &AValues);

// Loads a file: a missing file, or one larger than kProfileMaxFileBytes, is
// an error naming the file.
TrProfile ProfileLoadFile(const QString &AsFile);
