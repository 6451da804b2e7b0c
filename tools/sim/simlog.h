#pragma once
// The simulator's log: one line per event on standard error.

#include <QByteArray>
#include <QString>

// Bytes as readable text: printable ASCII as is, CR and LF as \r and \n,
// anything else as \xHH; long payloads are cut with their length noted.
QString SimEscape(const QByteArray &bytes, int maxChars = 160);

void SimLog(const QString &line);
// Silences SimLog (a simulator of a thousand modules on a busy benchmark).
void SimLogSetQuiet(bool quiet);
