#pragma once
// The values of one write checked against the catalog before anything is
// sent, the way the window's editors take them: as many values as the
// command has parameters; no value holding "," or a control character (the
// window refuses those); a radio group's value one of its choices; a
// drop-down's value outside its list only noted, as the drop-down also takes
// typed text.

#include <QList>
#include <QString>

class TQueryOrder;

struct TrCliValueIssue {
    bool bError = false; // an error stops the write; otherwise a warning
    QString sText;       // one line, naming the command and the parameter
};

QList<TrCliValueIssue> CliCheckWriteValues(const TQueryOrder &ACmd, const QString &AsValues);
