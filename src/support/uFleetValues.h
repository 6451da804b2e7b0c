#pragma once
// Per-module values for a profile's placeholders: a CSV whose header names
// the columns ("mac,ip,name,..."; "mac" is required and keys the rows), or
// consecutive addresses from a first one, handed out in the order the
// modules were given. Column names are kept in lower case.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

struct TrFleetValues {
    QStringList Columns;                            // as the header names them, lower case
    QHash<QString, QHash<QString, QString>> Rows;   // MAC (12 upper-case hex digits) -> column -> value
    bool bOk = true;
    QString sError; // "line N: why"
};

// A MAC in any case, with ":", "-" or " " between its bytes, as 12 upper-case
// hexadecimal digits; empty when it is not a MAC.
QString FleetMacKey(const QString &AsText);

// Reads a CSV (UTF-8 with or without a mark, UTF-16 with one, or GB18030).
// Fields may be quoted ("" is a quote inside). A row with another number of
// fields than the header, a row without a valid MAC and a MAC given twice are
// errors naming the line.
TrFleetValues FleetValuesParse(const QByteArray &AData);
TrFleetValues FleetValuesLoadFile(const QString &AsFile);

// AiCount consecutive IPv4 addresses from AsFirst. False with the reason when
// AsFirst is not an address or the range would run past 255.255.255.255.
bool FleetIpRange(const QString &AsFirst, int AiCount, QStringList &AIps, QString *AsError);

// One CSV field as written: quoted when it holds a comma, a quote or a line end.
QString FleetCsvField(const QString &AsValue);
