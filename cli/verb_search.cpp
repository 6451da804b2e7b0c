// mirdo-cli search: lists the modules that answer the broadcast search.

#include "cliudp.h"
#include "cliverbs.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// The default for --wait, which for this verb is the search time itself.
constexpr int kDefSearchWaitMs = 1500;

int RunSearch(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Broadcasts the search word from every local IPv4 address and lists the modules\n"
        "that answer: IP, MAC, name, version and the local address the answer came in on.\n"
        "Exit status 0 when at least one module answered, 1 when none did."));
    AddCliUdpOptions(p, cosSearch | cosWait, kDefSearchWaitMs);
    p.addOption({QStringLiteral("count"), QStringLiteral("Stop waiting once N modules have answered."), QStringLiteral("N")});
    p.addOption({QStringLiteral("timing"), QStringLiteral("Report on standard error when the last module was registered, in ms after the search went out.")});
    if (const int rc = ParseCliArgs(p, QStringLiteral("search"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    o.iWaitMs = kDefSearchWaitMs;
    if (!ReadCliUdpOptions(p, cosSearch | cosWait, o))
        return cliUsage;
    if (!p.positionalArguments().isEmpty()) {
        CliErr() << "mirdo-cli search: unexpected argument '" << p.positionalArguments().first() << "'\n";
        return cliUsage;
    }
    // count stays 0 without --count, which makes the stop test false, so the search runs the whole
    // --wait.
    int count = 0;
    if (p.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = p.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || count < 1) {
            CliErr() << "mirdo-cli search: --count must be a positive number\n";
            return cliUsage;
        }
    }

    TCliUdp udp(o);
    if (!udp.Open())
        return cliFailed;
    const TDevices &devs = udp.Trx().Devices();
    QElapsedTimer clock;
    qint64 lastMs = -1;
    // Each new registration overwrites lastMs, so it ends as the time of the last one, or stays -1
    // when nothing answered.
    udp.Trx().RegisterOnNewDev([&](TDevice *) { lastMs = clock.elapsed(); });
    // The clock starts after the callback is registered and just before the search, so times are
    // measured from the broadcast.
    clock.start();
    udp.Search(o.iWaitMs, [&] { return count > 0 && devs.Count() >= count; });
    if (p.isSet(QStringLiteral("timing")))
        CliErr() << "search: " << devs.Count() << " module(s), the last registered " << lastMs << " ms after the search went out\n";

    // JSON gives one indented array of device objects, and text gives one line per device.
    if (o.bJson) {
        QJsonArray list;
        for (int i = 0; i < devs.Count(); ++i)
            list.append(CliDeviceJson(*devs.GetItem(i)));
        CliOut() << QJsonDocument(list).toJson(QJsonDocument::Indented);
    } else {
        for (int i = 0; i < devs.Count(); ++i)
            CliOut() << CliDeviceLine(*devs.GetItem(i)) << '\n';
    }
    CliOut().flush();
    // Shared-address warnings go to standard error after the list, so they do not mix into the
    // JSON or the device lines on standard output.
    for (const QString &line : CliSharedAddressWarnings(devs))
        CliErr() << "mirdo-cli search: " << line << '\n';
    // An empty list is still printed (an empty array in JSON mode) before the failure is reported.
    if (devs.Count() == 0) {
        CliErr() << "mirdo-cli search: no module answered within " << o.iWaitMs << " ms\n";
        return cliFailed;
    }
    return cliOk;
}
}

MIRDO_CLI_VERB("search", "find the modules on the LAN", RunSearch);
