/*
 * Reads the options the UDP verbs share into a TCliUdpOptions, with defaults from the settings
 * file, and drives the UDP engine built from them. The order of calls is AddCliUdpOptions,
 * ParseCliArgs, ReadCliUdpOptions, a TCliUdp, then Open to bind and Search or SearchDevice. Each
 * search runs a local event loop that a timer or a stop test ends. FindDevice looks through the
 * engine's device list by IP or by normalized MAC. The remaining helpers list devices as text or
 * JSON, warn about shared addresses, and give the two output streams every verb writes to.
 */
#include "cliudp.h"

#include "cliverbs.h"
#include "comm/uAddrBlock.h"
#include "support/uGlobals.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uPublic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
// The longest wait an option may ask for: a day.
constexpr int kMaxWaitMs = 24 * 3600 * 1000;

// An absent option leaves value as it was, so the caller's default stands. Both bounds are
// inclusive: with 1..65535, "--port 0" prints the message and returns false.
bool ReadInt(const QCommandLineParser &p, const QString &name, int min, int max, int &value)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        CliErr() << "mirdo-cli: --" << name << " must be a number from " << min << " to " << max << '\n';
        return false;
    }
    value = v;
    return true;
}

void WarnShared(const QString &AsIp, const QString &AsMac, const QStringList &AOthers)
{
    CliErr() << "mirdo-cli: warning: " << AsIp << " is shared by " << AsMac << " and " << AOthers.join(QStringLiteral(", "))
             << ": what is sent there reaches only one of them\n";
    // The stream buffers, so it is flushed here to make the warning appear while the verb is still
    // running.
    CliErr().flush();
}

// Removes colons and dashes only, so "ac:cf:23-00:00:01" and "ACCF23000001" give the same key.
QString MacKey(const QString &text)
{
    QString s = text.trimmed().toUpper();
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char('-'));
    return s;
}
}

// Created on the first call and shared by every caller; text stays in its buffer until a flush or
// exit.
QTextStream &CliOut()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream &CliErr()
{
    static QTextStream err(stderr);
    return err;
}

// sets is a bitmask of TCliOptSet values, and only the options of its set bits are added; the
// others are always added. defWaitMs appears only in the help text, and the value read stays
// whatever the caller put in iWaitMs.
void AddCliUdpOptions(QCommandLineParser &p, int sets, int defWaitMs)
{
    p.addOption({QStringLiteral("port"), QStringLiteral("Search port (default from the settings, 48899)."), QStringLiteral("P")});
    p.addOption({QStringLiteral("word"), QStringLiteral("Search word (default from the settings)."), QStringLiteral("W")});
    if (sets & cosWait)
        p.addOption({QStringLiteral("wait"), QStringLiteral("Milliseconds to wait (default %1).").arg(defWaitMs), QStringLiteral("MS")});
    if (sets & cosDevice) {
        CliSerialAddOptions(p);
        p.addOption({QStringLiteral("device"), QStringLiteral("The module: its IP address or MAC."), QStringLiteral("IP|MAC")});
        p.addOption({QStringLiteral("search-wait"), QStringLiteral("Milliseconds to look for the module (default 3000)."), QStringLiteral("MS")});
    }
    if (sets & cosCatalog)
        p.addOption({QStringLiteral("catalog"), QStringLiteral("Catalog file (default: the program's data.db)."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("local"), QStringLiteral("Search only from these local IPv4 addresses (comma-separated)."), QStringLiteral("LIST")});
    p.addOption({QStringLiteral("to"), QStringLiteral("Send the search by unicast to these addresses instead of broadcasting: addresses, ranges (10.1.2.3-10.1.2.40) and blocks (10.1.2.0/24), comma separated; at most 65536 addresses, paced. The wait counts from the last one sent."), QStringLiteral("LIST")});
    p.addOption({QStringLiteral("interval"), QStringLiteral("Send interval in milliseconds (default from the settings, 1000)."), QStringLiteral("MS")});
    p.addOption({QStringLiteral("resend"), QStringLiteral("Resends before a command times out (default from the settings, 3)."), QStringLiteral("N")});
    p.addOption({QStringLiteral("json"), QStringLiteral("Print the result as JSON.")});
    p.addOption({QStringLiteral("verbose"), QStringLiteral("Log every datagram and event on standard error.")});
    p.addHelpOption();
}

int ParseCliArgs(QCommandLineParser &p, const QString &verb, const QStringList &args)
{
    // The parser takes the first element as the program name, so the verb goes there and the
    // user's arguments follow it.
    QStringList all{QStringLiteral("mirdo-cli ") + verb};
    all += args;
    if (!p.parse(all)) {
        CliErr() << "mirdo-cli " << verb << ": " << p.errorText() << " (see mirdo-cli " << verb << " --help)\n";
        return cliUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        CliOut() << CliVerbHelpText(p, verb);
        CliOut().flush();
        return cliOk;
    }
    // -1 tells the caller to go on; cliUsage and cliOk are exit statuses to return at once.
    return -1;
}

QString CliVerbHelpText(const QCommandLineParser &p, const QString &verb)
{
    // The parser names the program by its file name only; show the verb too.
    QString help = p.helpText();
    const qsizetype usageEnd = help.indexOf(QLatin1String(" [options]"));
    // 7 is the length of "Usage: ". Everything up to " [options]" is replaced, so "Usage:
    // mirdo-cli [options] FILE" becomes "Usage: mirdo-cli read [options] FILE". The text is
    // unchanged when either part is missing.
    if (help.startsWith(QLatin1String("Usage: ")) && usageEnd > 0)
        help.replace(7, usageEnd - 7, QStringLiteral("mirdo-cli ") + verb);
    return help;
}

bool ReadCliUdpOptions(const QCommandLineParser &p, int sets, TCliUdpOptions &o)
{
    // Defaults as the window would use them.
    QString settingsError;
    // A settings file that cannot be read only warns, and the defaults below still come from the
    // settings objects.
    if (!LoadAllSettings(GetCfgIniFile(), &settingsError))
        CliErr() << "mirdo-cli: warning: " << settingsError << '\n';
    o.sWord = IniSearch().SearchWord.toUpper();
    int port = IniSearch().SearchPort;
    o.iIntervalMs = IniOpt().ATUdpSendIntervalMs;
    o.iResend = IniOpt().ATMaxReSendNum;

    if (!ReadInt(p, QStringLiteral("port"), 1, 65535, port))
        return false;
    // The cast keeps the whole value, because ReadInt has already limited it to 1..65535.
    o.wPort = static_cast<quint16>(port);
    if (p.isSet(QStringLiteral("word"))) {
        o.sWord = p.value(QStringLiteral("word"));
        if (o.sWord.isEmpty()) {
            CliErr() << "mirdo-cli: --word must not be empty\n";
            return false;
        }
    }
    if ((sets & cosWait) && !ReadInt(p, QStringLiteral("wait"), 0, kMaxWaitMs, o.iWaitMs))
        return false;
    // Set before the option is read so that 3000 stands when --search-wait is absent, and also for
    // verbs without cosDevice.
    o.iSearchWaitMs = 3000;
    if ((sets & cosDevice)) {
        if (!ReadInt(p, QStringLiteral("search-wait"), 0, kMaxWaitMs, o.iSearchWaitMs))
            return false;
        QString serialError;
        if (!CliSerialParse(p, o.Serial, &serialError)) {
            CliErr() << "mirdo-cli: " << serialError << '\n';
            return false;
        }
        o.sDevice = p.value(QStringLiteral("device")).trimmed();
        if (o.Serial.bRequested) {
            if (p.isSet(QStringLiteral("device"))) {
                CliErr() << "mirdo-cli: --device and --serial exclude each other\n";
                return false;
            }
            // The serial link's own pace, as the window sets it.
            if (!p.isSet(QStringLiteral("interval")))
                o.iIntervalMs = IniOpt().ATUartSendIntervalMs;
        } else if (o.sDevice.isEmpty()) {
            CliErr() << "mirdo-cli: --device IP|MAC is required\n";
            return false;
        }
        // The MAC test runs on the normalized key, so a MAC written with colons or dashes passes.
        if (!o.Serial.bRequested && !IsIpStr(o.sDevice) && !IsMacStr(MacKey(o.sDevice))) {
            CliErr() << "mirdo-cli: --device '" << o.sDevice << "' is neither an IPv4 address nor a MAC\n";
            return false;
        }
    }
    if (sets & cosCatalog)
        o.sCatalog = p.value(QStringLiteral("catalog"));
    for (const QString &ip : p.value(QStringLiteral("local")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!IsIpStr(ip)) {
            CliErr() << "mirdo-cli: --local: '" << ip << "' is not an IPv4 address\n";
            return false;
        }
        // Stored in QHostAddress's text form rather than as typed.
        o.LocalIps << QHostAddress(ip.trimmed()).toString();
    }
    // sTo stays the limited broadcast even with --to. --to fills ToAddrs, and Search checks
    // ToAddrs to choose unicast.
    o.sTo = TUdpSvr::kLimitedBroadcast;
    if (p.isSet(QStringLiteral("to"))) {
        QString why;
        if (!ParseAddrBlocks(p.value(QStringLiteral("to")), o.ToAddrs, &why)) {
            CliErr() << "mirdo-cli: --to: " << why << '\n';
            return false;
        }
    }
    // The interval must be at least 1 ms. Resend may be 0.
    if (!ReadInt(p, QStringLiteral("interval"), 1, kMaxWaitMs, o.iIntervalMs)
        || !ReadInt(p, QStringLiteral("resend"), 0, 1000, o.iResend))
        return false;
    o.bVerbose = p.isSet(QStringLiteral("verbose"));
    o.bJson = p.isSet(QStringLiteral("json"));
    return true;
}

TCliUdp::TCliUdp(const TCliUdpOptions &o)
    : FOpt(o)
    , FTrx(std::make_unique<TUdpTrx>())
{
    // The bind port equals the search port, so the engine listens on the port it searches.
    TrUdpTrxParam param;
    param._sSearchWord = o.sWord;
    param._iSearchPort = o.wPort;
    param._iBindPort = o.wPort;
    FTrx->SetTrxParam(param);
    FTrx->SetQueueParams(static_cast<unsigned>(o.iIntervalMs), o.iResend);
    TUdpSvr *svr = FTrx->UdpSvr();
    svr->sBroadcastAddr = o.sTo;
    // With --local, the server's list of local addresses is replaced by a lambda that returns the
    // fixed list and its size, and Open checks that list.
    if (!o.LocalIps.isEmpty()) {
        const QStringList ips = o.LocalIps;
        svr->LocalIpList = [ips](QStringList &list) {
            list = ips;
            return static_cast<int>(list.size());
        };
    }
    if (o.bVerbose)
        FLog = FTrx->CreatLogCtrl(std::make_shared<TAnsiStreamSink>(stderr, ::isatty(STDERR_FILENO) != 0));
}

TCliUdp::~TCliUdp()
{
    // The engine is deactivated before the unique_ptr destroys it.
    FTrx->SetIsActive(false);
}

// Fails first when no local IPv4 address is listed, then when binding fails. CRLFs in the error
// become indented new lines, so "a\r\nb" prints as "a\n  b".
bool TCliUdp::Open()
{
    TUdpSvr *svr = FTrx->UdpSvr();
    QStringList ips;
    svr->LocalIpList(ips);
    if (ips.isEmpty()) {
        CliErr() << "mirdo-cli: this host has no IPv4 address to search from\n";
        return false;
    }
    if (!svr->F5Bindings(FOpt.wPort)) {
        QString why = svr->sLastError();
        why.replace(QLatin1String("\r\n"), QLatin1String("\n  "));
        CliErr() << "mirdo-cli: cannot use UDP port " << FOpt.wPort << ":\n  " << why << '\n';
        return false;
    }
    return true;
}

// With no --to, the wait timer starts at once beside the broadcast. With --to, the wait starts
// only when blockSearchSent fires, so sending the block does not eat into it. stop is tested on
// each new device and once before the loop, and the search has already been sent by then. Each
// connection uses loop as its context, so it ends when the function returns. The elapsed time
// includes the time spent sending the block.
qint64 TCliUdp::Search(int waitMs, const std::function<bool()> &stop)
{
    QElapsedTimer t;
    t.start();
    // Every new module is a chance to stop early; otherwise the wait runs out.
    QEventLoop loop;
    QObject::connect(FTrx.get(), &TTrx::newDevice, &loop, [&] {
        if (stop && stop())
            loop.quit();
    });
    QObject::connect(FTrx.get(), &TTrx::registryFull, &loop, [](int max) {
        CliErr() << "mirdo-cli: more than " << max << " modules answered; the rest are not listed\n";
    });
    if (FOpt.ToAddrs.isEmpty()) {
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        FTrx->Search();
    } else {
        // A block takes a while to send: the wait starts after the last address.
        QObject::connect(FTrx.get(), &TUdpTrx::blockSearchSent, &loop, [&loop, waitMs] {
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        });
        FTrx->SearchBlock(FOpt.ToAddrs);
    }
    if (!(stop && stop()))
        loop.exec();
    return t.elapsed();
}

// By IP, a device matches on the address it reports or on the peer address it answered from, with
// the key first normalized by QHostAddress. Any other key is compared as a normalized MAC. The
// first match in the engine's order wins.
TDevice *TCliUdp::FindDevice(const QString &key) const
{
    const TDevices &devs = FTrx->Devices();
    const bool byIp = IsIpStr(key);
    const QString ip = byIp ? QHostAddress(key.trimmed()).toString() : QString();
    const QString mac = MacKey(key);
    for (int i = 0; i < devs.Count(); ++i) {
        TDevice *d = devs.GetItem(i);
        if (byIp ? (d->DsIp == ip || d->BindPeerIP() == ip) : MacKey(d->DsMac) == mac)
            return d;
    }
    return nullptr;
}

TDevice *TCliUdp::SearchDevice()
{
    // The stop test ends the search as soon as the module appears, rather than waiting out
    // iSearchWaitMs.
    Search(FOpt.iSearchWaitMs, [this] { return FindDevice(FOpt.sDevice) != nullptr; });
    TDevice *dev = FindDevice(FOpt.sDevice);
    if (!dev)
        CliErr() << "mirdo-cli: no module " << FOpt.sDevice << " answered the search within " << FOpt.iSearchWaitMs << " ms\n";
    else if (!dev->SharedWith.isEmpty())
        WarnShared(dev->BindPeerIP(), dev->DsMac, dev->SharedWith);
    else {
        // The other module at its address may answer the search a moment
        // later, while the verb already talks to this one.
        const QString mac = dev->DsMac;
        // The connection's context is the engine, so it stays for the life of this TCliUdp and
        // warns each time the engine reports a shared address that includes this module.
        QObject::connect(FTrx.get(), &TUdpTrx::sharedAddress, FTrx.get(), [mac](const QString &AsIp, const QStringList &AMacs) {
            if (AMacs.contains(mac)) {
                QStringList others = AMacs;
                others.removeAll(mac);
                WarnShared(AsIp, mac, others);
            }
        });
    }
    return dev;
}

// Runs a nested event loop, so timers and sockets keep working during the wait.
void TCliUdp::RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString CliDeviceLine(const TDevice &dev)
{
    // The fields are joined by single spaces, so an empty name leaves two spaces in a row.
    return QStringLiteral("%1 %2 %3 %4 %5").arg(dev.DsIp, dev.DsMac, dev.DsName, dev.DsVer, dev.BindIP());
}

QJsonObject CliDeviceJson(const TDevice &dev)
{
    return QJsonObject{{QStringLiteral("ip"), dev.DsIp},
                       {QStringLiteral("mac"), dev.DsMac},
                       {QStringLiteral("name"), dev.DsName},
                       {QStringLiteral("version"), dev.DsVer},
                       {QStringLiteral("local"), dev.BindIP()},
                       {QStringLiteral("peer"), QStringLiteral("%1:%2").arg(dev.BindPeerIP(), QString::number(dev.BindPeerPort()))},
                       {QStringLiteral("shared_with"), QJsonArray::fromStringList(dev.SharedWith)},
                       {QStringLiteral("outside_subnet"), dev.sOutsideNote}};
}

QStringList CliSharedAddressWarnings(const TDevices &devs)
{
    // One line per shared address, naming every MAC that answered from it.
    QStringList lines;
    QSet<QString> told;
    for (int i = 0; i < devs.Count(); ++i) {
        const TDevice *d = devs.GetItem(i);
        const QString peer = d->BindPeerIP() + QLatin1Char(':') + QString::number(d->BindPeerPort());
        if (d->SharedWith.isEmpty() || told.contains(peer))
            continue;
        told.insert(peer);
        QStringList macs = d->SharedWith;
        macs.prepend(d->DsMac);
        lines << QStringLiteral("warning: %1 modules answer from %2 (MAC %3): a command sent there reaches only one of them; "
                                "give each its own address (--device MAC names one)")
                     .arg(QString::number(macs.size()), d->BindPeerIP(), macs.join(QStringLiteral(", ")));
    }
    return lines;
}
