#pragma once
// A man page (roff, man macros) made from a program's --help text, and from
// each verb's --help for a program with verbs.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TrManPageInfo {
    QString sName;          // "mirdo-cli"
    QString sVersion;       // what --version printed: "mirdo-cli 0.1.0"
    QString sHelp;          // the program's --help
    // Each verb with its own --help, in the order of the program's verb list.
    QList<QPair<QString, QString>> Verbs;
    QStringList SeeAlso;    // other pages of section 1: "mirdo", "mirdo-sim"
};

// Text made safe for a roff text line: backslashes, dashes of options and
// negative numbers (a plain '-' only inside a word, as in "read-only").
QString RoffEscape(const QString &AsText);
// The same for a whole input line: also a '.' or '\'' at its start.
QString RoffLine(const QString &AsText);

QString RenderManPage(const TrManPageInfo &AInfo);
