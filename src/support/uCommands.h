#pragma once
// Rows of the command panel made ready for a run, and the text each one puts
// on the wire.

#include "support/uScriptFile.h"

#include <QList>
#include <QString>

// One row prepared for a run. CheckStatus is carried along; the run does not
// look at it. Delay in milliseconds; 0 or less: no pause.
struct TCommands {
    bool CheckStatus = false;
    QString Command;
    bool Hex = false;
    bool Enter = false;
    int Delay = 0;
    int iRow = 0; // the panel row (from 0) it came from
};

// Each UTF-16 code unit as upper-case hexadecimal, at least two digits, no
// separators: "AT" becomes "4154".
QString StrToHexChars(const QString &AsText);

// What a row sends: the command, as hex codes when Hex, with CR LF when Enter.
QString CommandsSendText(const TCommands &ACmd);

// The chosen rows, in row order, each delay converted (empty is 0). Every
// delay is converted before anything is sent: a delay that is not a whole
// number refuses the whole run (false, the reason naming the row in AsError).
// AiBadRow gets that row (from 0).
bool CommandsFromRows(const TScriptRows &ARows, QList<TCommands> &ACmds, QString *AsError, int *AiBadRow = nullptr);
