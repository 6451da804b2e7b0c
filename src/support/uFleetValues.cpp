/*
 * Reads per-module values from CSV text and builds consecutive IPv4 ranges. SplitCsv turns decoded
 * text into records, each tagged with the line it starts on; FleetValuesParse then treats the
 * first record as the header and checks every later record against it. Rows are keyed by the
 * normalized MAC from FleetMacKey, so "aa:bb:cc:dd:ee:ff" and "AA-BB-CC-DD-EE-FF" count as the
 * same module. Any failure returns at once with bOk false and no further rows read.
 */
#include "support/uFleetValues.h"

#include "support/uScriptFile.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace {

// Used both to reject a larger file and to cap the read.
constexpr qint64 kValuesMaxFileBytes = 16 * 1024 * 1024;

// Splits CSV text into records of fields; quoted fields may hold commas,
// quotes ("") and line ends. AiLines gets each record's first line (from 1).
QList<QStringList> SplitCsv(const QString &AsText, QList<int> &AiLines)
{
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    bool any = false;
    int line = 1;
    int recordLine = 1;
    // A record is kept when a quote was seen, it has more than one field, or its single field is
    // not blank; so ",," is a record of three empty fields but "   " is dropped.
    auto endRecord = [&] {
        fields << field;
        // A blank line is no record.
        if (any || fields.size() > 1 || !fields.first().trimmed().isEmpty()) {
            records << fields;
            AiLines << recordLine;
        }
        fields.clear();
        field.clear();
        any = false;
    };
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < AsText.size() && AsText[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // Counted so later records keep their true line number, while recordLine stays at
                // the line where this record began.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
            continue;
        }
        // A quote opens quoting even in the middle of a field; its text is appended to what came
        // before.
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            endRecord();
            ++line;
            recordLine = line;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // The last record when the text does not end with a line end.
    if (!field.isEmpty() || !fields.isEmpty() || any)
        endRecord();
    return records;
}

}

QString FleetMacKey(const QString &AsText)
{
    QString s = AsText.trimmed().toUpper();
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char('-'));
    s.remove(QLatin1Char(' '));
    if (s.size() != 12)
        return {};
    for (const QChar c : s)
        if (!c.isDigit() && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            return {};
    return s;
}

TrFleetValues FleetValuesParse(const QByteArray &AData)
{
    TrFleetValues res;
    QList<int> lines;
    const QList<QStringList> records = SplitCsv(ScriptDecode(AData), lines);
    auto fail = [&res](int AiLine, const QString &AsWhy) {
        res.bOk = false;
        res.sError = QStringLiteral("line %1: %2").arg(AiLine).arg(AsWhy);
        return res;
    };
    if (records.isEmpty())
        return fail(1, QStringLiteral("no header (mac,ip,name,...)"));
    // Names are trimmed and lowered, so "MAC" and " mac" are the same column and count as a
    // duplicate.
    for (const QString &h : records.first()) {
        const QString name = h.trimmed().toLower();
        if (name.isEmpty())
            return fail(lines.first(), QStringLiteral("an empty column name"));
        if (res.Columns.contains(name))
            return fail(lines.first(), QStringLiteral("column %1 twice").arg(name));
        res.Columns << name;
    }
    const qsizetype macCol = res.Columns.indexOf(QStringLiteral("mac"));
    if (macCol < 0)
        return fail(lines.first(), QStringLiteral("no column \"mac\""));
    QHash<QString, int> macLine;
    for (int r = 1; r < records.size(); ++r) {
        const QStringList &f = records[r];
        if (f.size() != res.Columns.size())
            return fail(lines[r], QStringLiteral("%1 fields, the header has %2").arg(f.size()).arg(res.Columns.size()));
        const QString mac = FleetMacKey(f[macCol]);
        if (mac.isEmpty())
            return fail(lines[r], QStringLiteral("'%1' is not a MAC").arg(f[macCol].trimmed()));
        if (macLine.contains(mac))
            return fail(lines[r], QStringLiteral("MAC %1 is already on line %2").arg(mac).arg(macLine[mac]));
        macLine.insert(mac, lines[r]);
        QHash<QString, QString> row;
        for (int c = 0; c < f.size(); ++c)
            row.insert(res.Columns[c], c == macCol ? mac : f[c].trimmed());
        res.Rows.insert(mac, row);
    }
    return res;
}

TrFleetValues FleetValuesLoadFile(const QString &AsFile)
{
    QFile file(AsFile);
    TrFleetValues res;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kValuesMaxFileBytes) {
        res.bOk = false;
        res.sError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile),
                                                  file.isOpen() ? QStringLiteral("larger than 16 MiB") : file.errorString());
        return res;
    }
    return FleetValuesParse(file.read(kValuesMaxFileBytes));
}

bool FleetIpRange(const QString &AsFirst, int AiCount, QStringList &AIps, QString *AsError)
{
    bool ok = false;
    const QHostAddress first(AsFirst.trimmed());
    const quint32 v = first.toIPv4Address(&ok);
    // Exactly three dots are required, besides what QHostAddress accepts.
    if (!ok || AsFirst.trimmed().count(QLatin1Char('.')) != 3) {
        if (AsError)
            *AsError = QStringLiteral("'%1' is not an IPv4 address").arg(AsFirst);
        return false;
    }
    if (AiCount > 0 && quint64(v) + quint64(AiCount - 1) > 0xFFFFFFFFull) {
        if (AsError)
            *AsError = QStringLiteral("%1 addresses from %2 run past 255.255.255.255").arg(AiCount).arg(AsFirst);
        return false;
    }
    // The list is only cleared once the input has passed; on failure it keeps what it held.
    AIps.clear();
    for (int i = 0; i < AiCount; ++i)
        AIps << QHostAddress(v + quint32(i)).toString();
    return true;
}

QString FleetCsvField(const QString &AsValue)
{
    if (!AsValue.contains(QLatin1Char(',')) && !AsValue.contains(QLatin1Char('"')) && !AsValue.contains(QLatin1Char('\n'))
        && !AsValue.contains(QLatin1Char('\r')))
        return AsValue;
    // Example: say "hi" becomes "say ""hi""" inside quotes.
    return QLatin1Char('"') + QString(AsValue).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}
