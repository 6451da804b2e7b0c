/*
 * Writes the per-module upgrade results as CSV. The output is a header row, then one row per
 * TrFwUpRow, with a field quoted only when it must be and every row ended by CRLF. The whole text
 * is saved in one step as UTF-8.
 */
#include "fwup/uFwUpReport.h"

#include <QSaveFile>
#include <QStringList>

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes,
// its quotes doubled.
QString CsvField(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // Example: the value a"b,c becomes "a""b,c".
    return QStringLiteral("\"%1\"").arg(q);
}

} // namespace

QString FwUpReportCsv(const QList<TrFwUpRow> &ARows)
{
    QString out = QStringLiteral("mac,ip,version_before,version_after,status,error,seconds\r\n");
    for (const TrFwUpRow &r : ARows) {
        const QStringList f{r.Target.sMac, r.Target.sIp, r.Target.sVer, r.sVerAfter,
                            TMassFwUp::ResultName(r.Result), r.sError, QString::number(r.Seconds(), 'f', 1)};
        QStringList q;
        for (const QString &s : f)
            q << CsvField(s);
        out += q.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return out;
}

bool SaveFwUpReport(const QString &AsFileName, const QList<TrFwUpRow> &ARows, QString *AsWhy)
{
    QSaveFile f(AsFileName);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(FwUpReportCsv(ARows).toUtf8());
        // A failed write also makes commit fail, so this one check covers both cases.
        if (f.commit())
            return true;
    }
    if (AsWhy)
        *AsWhy = QStringLiteral("cannot write the report %1: %2").arg(AsFileName, f.errorString());
    return false;
}
