/*
 * Turns fleet run rows into files: a change report and an inventory, each as CSV bytes or as a
 * JSON array, and writes bytes to disk through QSaveFile. Each CSV line passes every field through
 * FleetCsvField, joins the fields with commas, is encoded as UTF-8 and ends in CRLF, with a header
 * line first. The change report gives what was changed, left unchanged and failed on each module.
 * The inventory adds one column or key per requested command word, in the order given.
 */
#include "comm/uFleetReport.h"

#include "support/uFleetValues.h"

#include <QDir>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QByteArray CsvLine(const QStringList &AFields)
{
    QStringList f;
    for (const QString &s : AFields)
        f << FleetCsvField(s);
    return f.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QString Secs(const TrFleetRow &ARow)
{
    // Two decimals, so 1.5 seconds becomes "1.50"; the JSON form keeps the unrounded number.
    return QString::number(ARow.Seconds(), 'f', 2);
}

}

QByteArray FleetReportCsv(const QList<TrFleetRow> &ARows)
{
    QByteArray out = CsvLine({QStringLiteral("mac"), QStringLiteral("ip_before"), QStringLiteral("ip_after"),
                              QStringLiteral("changed"), QStringLiteral("unchanged"), QStringLiteral("failed"),
                              QStringLiteral("status"), QStringLiteral("error"), QStringLiteral("seconds")});
    // Each list becomes one cell with its words joined by spaces; the per-command differences are
    // not in the CSV form.
    for (const TrFleetRow &r : ARows)
        out += CsvLine({r.sMac, r.sIpBefore, r.sIpAfter, r.Changed.join(QLatin1Char(' ')), r.Unchanged.join(QLatin1Char(' ')),
                        r.Failed.join(QLatin1Char(' ')), TFleetRun::ResultName(r.Result), r.sError, Secs(r)});
    return out;
}

QJsonArray FleetReportJson(const QList<TrFleetRow> &ARows)
{
    QJsonArray out;
    for (const TrFleetRow &r : ARows) {
        QJsonArray diffs;
        for (const TrFleetDiff &d : r.Diffs)
            diffs.append(QJsonObject{{QStringLiteral("command"), d.sCmdWord},
                                     {QStringLiteral("module"), d.sModule},
                                     {QStringLiteral("profile"), d.sProfile}});
        // The JSON form keeps the lists as arrays and adds the differences, one object per command
        // with the module's and the profile's value.
        out.append(QJsonObject{{QStringLiteral("mac"), r.sMac},
                               {QStringLiteral("ip_before"), r.sIpBefore},
                               {QStringLiteral("ip_after"), r.sIpAfter},
                               {QStringLiteral("differences"), diffs},
                               {QStringLiteral("changed"), QJsonArray::fromStringList(r.Changed)},
                               {QStringLiteral("unchanged"), QJsonArray::fromStringList(r.Unchanged)},
                               {QStringLiteral("failed"), QJsonArray::fromStringList(r.Failed)},
                               {QStringLiteral("status"), TFleetRun::ResultName(r.Result)},
                               {QStringLiteral("error"), r.sError},
                               {QStringLiteral("seconds"), r.Seconds()}});
    }
    return out;
}

QByteArray FleetInventoryCsv(const QList<TrFleetRow> &ARows, const QStringList &AWords)
{
    QStringList head{QStringLiteral("ip"), QStringLiteral("mac"), QStringLiteral("name"), QStringLiteral("version"),
                     QStringLiteral("local")};
    head += AWords;
    head << QStringLiteral("status") << QStringLiteral("error");
    QByteArray out = CsvLine(head);
    for (const TrFleetRow &r : ARows) {
        // The inventory's ip column is the row's address before the run.
        QStringList f{r.sIpBefore, r.sMac, r.sName, r.sVer, r.sLocal};
        for (const QString &w : AWords)
            f << r.Values.value(w);
        f << TFleetRun::ResultName(r.Result) << r.sError;
        out += CsvLine(f);
    }
    return out;
}

QJsonArray FleetInventoryJson(const QList<TrFleetRow> &ARows, const QStringList &AWords)
{
    QJsonArray out;
    for (const TrFleetRow &r : ARows) {
        QJsonObject values;
        for (const QString &w : AWords)
            if (r.Values.contains(w))
                values.insert(w, r.Values.value(w));
        out.append(QJsonObject{{QStringLiteral("ip"), r.sIpBefore},
                               {QStringLiteral("mac"), r.sMac},
                               {QStringLiteral("name"), r.sName},
                               {QStringLiteral("version"), r.sVer},
                               {QStringLiteral("local"), r.sLocal},
                               {QStringLiteral("values"), values},
                               {QStringLiteral("status"), TFleetRun::ResultName(r.Result)},
                               {QStringLiteral("error"), r.sError}});
    }
    return out;
}

bool FleetSaveFile(const QString &AsFile, const QByteArray &AData, QString *AsError)
{
    QSaveFile file(AsFile);
    // Each step runs only when the one before succeeded; a short write counts as failure, and
    // without commit QSaveFile discards its temporary file and leaves any existing file as it was.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(AData) == AData.size() && file.commit();
    // The message names the file with the platform's separators; AsError is left unchanged when
    // the save succeeds.
    if (!ok && AsError)
        *AsError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), file.errorString());
    return ok;
}
