/*
 * Turns the --device and --all options into a list of module keys, searches the LAN until those
 * modules have answered, and gathers them without duplicates. CliDeviceKeys splits and checks the
 * keys. CliFindModules repeats the search in slices of at most a second and then builds the
 * result. CliOpenAndFind opens the link, calls CliFindModules and fails only when nothing at all
 * was found.
 */
#include "clidevicelist.h"

#include "cliudp.h"

#include "support/uFleetValues.h"
#include "support/uPublic.h"

#include <QHostAddress>
#include <QSet>
#include <algorithm>

bool CliDeviceKeys(const QCommandLineParser &p, QStringList &AKeys, bool &AbAll, bool AbNeedOne, QString *AsWhy)
{
    AKeys.clear();
    AbAll = p.isSet(QStringLiteral("all"));
    for (const QString &v : p.values(QStringLiteral("device")))
        for (const QString &k : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
            if (!k.trimmed().isEmpty())
                AKeys << k.trimmed();
    // AsWhy is written through without a check on the failing paths, so callers must pass a
    // non-null pointer.
    if (AbAll && !AKeys.isEmpty()) {
        *AsWhy = QStringLiteral("give --device IP|MAC or --all, not both");
        return false;
    }
    if (AbNeedOne && !AbAll && AKeys.isEmpty()) {
        *AsWhy = QStringLiteral("give --device IP|MAC or --all");
        return false;
    }
    for (const QString &k : AKeys) {
        if (!IsIpStr(k) && FleetMacKey(k).isEmpty()) {
            *AsWhy = QStringLiteral("--device '%1' is neither an IPv4 address nor a MAC").arg(k);
            return false;
        }
    }
    return true;
}

TrCliFound CliFindModules(TCliUdp &AUdp, const QStringList &AKeys, bool AbAll, int AiWaitMs)
{
    // With --all there is no list to complete, so the search never stops early and uses the whole
    // wait.
    auto allFound = [&] {
        if (AbAll)
            return false;
        for (const QString &k : AKeys)
            if (!AUdp.FindDevice(k))
                return false;
        return true;
    };
    // Each slice asks for the lesser of 1000 ms and the time left, and adds what Search reports as
    // spent. For example, AiWaitMs 2500 gives slices of 1000, 1000 and 500 when each runs in full.
    // allFound is checked again before each slice.
    for (qint64 spent = 0; spent < AiWaitMs && !allFound();)
        spent += AUdp.Search(int(qMin<qint64>(1000, AiWaitMs - spent)), allFound);

    TrCliFound found;
    QSet<QString> macs;
    // Modules are deduplicated by FleetMacKey of their MAC, so an IP key and a MAC key naming the
    // same module list it once.
    auto add = [&](TDevice *d) {
        const QString mac = FleetMacKey(d->DsMac);
        if (macs.contains(mac))
            return;
        macs.insert(mac);
        found.Devices << d;
    };
    if (AbAll) {
        const TDevices &devs = AUdp.Trx().Devices();
        QList<TDevice *> all;
        for (int i = 0; i < devs.Count(); ++i)
            all << devs.GetItem(i);
        std::stable_sort(all.begin(), all.end(), [](const TDevice *a, const TDevice *b) {
            return QHostAddress(a->DsIp).toIPv4Address() < QHostAddress(b->DsIp).toIPv4Address();
        });
        for (TDevice *d : all)
            add(d);
    } else {
        for (const QString &k : AKeys) {
            if (TDevice *d = AUdp.FindDevice(k))
                add(d);
            else
                found.Missing << k;
        }
    }
    return found;
}

bool CliOpenAndFind(TCliUdp &AUdp, const QStringList &AKeys, bool AbAll, int AiWaitMs, const QString &AsVerb,
                    TrCliFound &AFound)
{
    if (!AUdp.Open())
        return false;
    AFound = CliFindModules(AUdp, AKeys, AbAll, AiWaitMs);
    // Keys that no module answered are left in Missing and still return true; only a completely
    // empty result counts as failure here.
    if (AFound.Devices.isEmpty() && AFound.Missing.isEmpty()) {
        CliErr() << "mirdo-cli " << AsVerb << ": no module answered the search within " << AiWaitMs << " ms\n";
        return false;
    }
    return true;
}
