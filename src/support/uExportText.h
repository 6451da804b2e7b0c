#pragma once
// The export of set commands: "AT+CMD=values" CR LF per exported command, and
// the file it is saved to (UTF-16 little-endian with a byte-order mark). The
// window (marked grid rows) and mirdo-cli export (a module read) share these,
// so the same commands give the same bytes.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct TrExportCmd {
    QString sCmdWord;
    QString sParams; // the values joined by ","
};

// The set commands concatenated, in the order given. Nothing: the empty text.
QString ExportText(const QList<TrExportCmd> &ACmds);
// The file's bytes: the text's lines (a typed LF or CR counts as a line end),
// each ended by CR LF, as UTF-16 LE behind a byte-order mark.
QByteArray ExportFileBytes(const QString &AsText);
// "yyyyMMdd_hhmmss.txt" of the given local time.
QString ExportDefaultName(const QDateTime &ATime);
// Writes the file in one step (a failed save leaves an old file whole). False
// with the path and the reason in AsError.
bool ExportFileSave(const QString &AsFile, const QString &AsText, QString *AsError);
