// mirdo-cli can-status: listens to a CAN gateway's status reports and prints
// each one as it arrives (a timeline a script can plot).

#include "cliudp.h"
#include "cliverbs.h"
#include "comm/uCanStatus.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// The default listening time is 10 s; the upper bound is one day, 86400 s.
constexpr int kDefSeconds = 10;
constexpr int kMaxSeconds = 24 * 3600;

// A field is quoted only when it holds a comma, a quote or a newline, with inner quotes doubled:
// a,"b becomes "a,""b".
QString CsvField(const QString &s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')))
        return s;
    return QLatin1Char('"') + QString(s).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

int RunCanStatus(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds the CAN gateway and prints every status report it sends for --seconds:\n"
        "time, code, caption and value (counters unsigned; links 1 = connected; a\n"
        "buffer report means it overflowed). --csv prints a header and one line per\n"
        "report (time, seconds since the start, code, caption, value); --json one\n"
        "JSON object per line. Exit status 0 when at least one report came, 1 when\n"
        "none did or the gateway was not found."));
    AddCliUdpOptions(p, cosDevice, 0);
    p.addOption({QStringLiteral("seconds"), QStringLiteral("How long to listen (default %1).").arg(kDefSeconds),
                 QStringLiteral("N")});
    p.addOption({QStringLiteral("csv"), QStringLiteral("Print comma-separated values with a header line.")});
    // A non-negative result means parsing already settled the run, for help or a bad option, and
    // is the exit status.
    if (const int rc = ParseCliArgs(p, QStringLiteral("can-status"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    if (!ReadCliUdpOptions(p, cosDevice, o))
        return cliUsage;
    if (o.Serial.bRequested) {
        CliErr() << "mirdo-cli can-status: status reports come over the LAN only; give --device\n";
        return cliUsage;
    }
    if (!p.positionalArguments().isEmpty()) {
        CliErr() << "mirdo-cli can-status: unexpected argument '" << p.positionalArguments().first() << "'\n";
        return cliUsage;
    }
    const bool csv = p.isSet(QStringLiteral("csv"));
    // CSV and JSON are both line formats on the same stream, so only one may be chosen; plain text
    // is used when neither is.
    if (csv && o.bJson) {
        CliErr() << "mirdo-cli can-status: --csv and --json exclude each other\n";
        return cliUsage;
    }
    int seconds = kDefSeconds;
    if (p.isSet(QStringLiteral("seconds"))) {
        bool ok = false;
        seconds = p.value(QStringLiteral("seconds")).toInt(&ok);
        // The range check keeps seconds * 1000 within int for RunFor: 86400 s gives 86400000 ms.
        if (!ok || seconds < 1 || seconds > kMaxSeconds) {
            CliErr() << "mirdo-cli can-status: --seconds must be 1.." << kMaxSeconds << '\n';
            return cliUsage;
        }
    }

    TCliUdp udp(o);
    if (!udp.Open())
        return cliFailed;
    TDevice *dev = udp.SearchDevice();
    if (!dev)
        return cliFailed;

    QElapsedTimer since;
    since.start();
    int count = 0;
    if (csv)
        CliOut() << "time,seconds,code,caption,value\n";
    CliOut().flush();
    // The handler is connected before RunFor, so every report within the window is counted.
    // Reports from other devices on the same transceiver are skipped, and each line is flushed so
    // a reader on a pipe sees it at once.
    QObject::connect(&udp.Trx(), &TTrx::canStatus, &udp.Trx(), [&](TDevice *from, quint8 code, quint32 value) {
        if (from != dev)
            return;
        ++count;
        const QString time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        // The text forms show seconds with three decimals, e.g. 1234 ms gives "1.234"; JSON gets
        // the unrounded number instead.
        const QString elapsed = QString::number(double(since.elapsed()) / 1000.0, 'f', 3);
        const QString codeText = QStringLiteral("0x") + CanCodeText(code);
        QString caption = CanItemCaption(code);
        if (caption.isEmpty())
            caption = QStringLiteral("unknown");
        if (o.bJson) {
            const QJsonObject line{{QStringLiteral("time"), time},
                                   {QStringLiteral("seconds"), since.elapsed() / 1000.0},
                                   {QStringLiteral("code"), codeText},
                                   {QStringLiteral("caption"), caption},
                                   {QStringLiteral("value"), qint64(value)}};
            CliOut() << QJsonDocument(line).toJson(QJsonDocument::Compact) << '\n';
        } else if (csv) {
            CliOut() << time << ',' << elapsed << ',' << codeText << ',' << CsvField(caption) << ',' << value << '\n';
        } else {
            CliOut() << time << "  " << codeText << "  " << caption << "  " << value << '\n';
        }
        CliOut().flush();
    });
    TCliUdp::RunFor(seconds * 1000);
    // Having no report at all is a failure with status 1, even though listening itself worked.
    if (count == 0) {
        CliErr() << "mirdo-cli can-status: no status report came within " << seconds << " s\n";
        return cliFailed;
    }
    return cliOk;
}
}

MIRDO_CLI_VERB("can-status", "print a CAN gateway's status reports as they arrive", RunCanStatus);
