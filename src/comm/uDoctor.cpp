/*
 * Gathers what this machine offers for finding modules and turns it into a report a person reads.
 * DefaultDoctorInputs fills TDoctorInputs with live readers: the adapter list from
 * QNetworkInterface with each adapter's reverse path filter read from /proc, and a probe of the
 * receive buffer the system grants. BuildDoctorReport uses only those callbacks and the given
 * values, so any inputs can be fed to it. It writes sections for adapters, ports, firewall,
 * receive buffer and the last search, puts a problem and its remedy under each finding, and ends
 * with the count of problems.
 */
#include "comm/uDoctor.h"

#include "platform/firewall.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <QVariant>

namespace {
// The interface's rp_filter value, or -1 when the file cannot be opened or does not hold a number.
int ReadRpFilter(const QString &AsIf)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/conf/%1/rp_filter").arg(AsIf));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int v = f.readAll().trimmed().toInt(&ok);
    return ok ? v : -1;
}

int GrantedBuffer(int AiWant)
{
    // A short-lived socket on a loopback port the system picks; the size read back, not the one
    // asked for, is what the report compares. Returns 0 when the bind fails.
    QUdpSocket s;
    if (!s.bind(QHostAddress::LocalHost, 0))
        return 0;
    s.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(AiWant));
    return s.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
}

// Collects the report text; each Problem raises the count used in the closing line and indents its
// remedy under the problem.
struct TReport {
    QString text;
    int problems = 0;
    void Line(const QString &s) { text += s + QLatin1Char('\n'); }
    void Problem(const QString &what, const QString &todo)
    {
        ++problems;
        text += QStringLiteral("  problem: %1\n    -> %2\n").arg(what, todo);
    }
};
}

TDoctorInputs DefaultDoctorInputs(quint16 AwSearchPort)
{
    TDoctorInputs in;
    in.Diag = DefaultDiagInputs();
    in.wSearchPort = AwSearchPort;
    // Own pid, so ports this program holds are listed without raising a problem.
    in.iOwnPid = QCoreApplication::applicationPid();
    // Stored as a callback and run each time Adapters() is called, so the report sees the
    // interfaces as they are then, not as they were when the inputs were made.
    in.Adapters = [] {
        QList<TrDoctorAdapter> list;
        const auto ifaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : ifaces) {
            TrDoctorAdapter a;
            a.sName = iface.name();
            a.bUp = iface.flags().testFlag(QNetworkInterface::IsUp);
            a.bRunning = iface.flags().testFlag(QNetworkInterface::IsRunning);
            a.bLoopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
            a.iRpFilter = ReadRpFilter(a.sName);
            bool any = false;
            for (const QNetworkAddressEntry &e : iface.addressEntries()) {
                if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                    continue;
                // One row per IPv4 address: an adapter with two addresses appears twice with the
                // same flags and rp_filter, and an adapter with none appears once with an empty
                // sIp.
                TrDoctorAdapter b = a;
                b.sIp = e.ip().toString();
                b.iPrefix = e.prefixLength();
                list << b;
                any = true;
            }
            if (!any)
                list << a;
        }
        return list;
    };
    // The wanted size is copied when the lambda is made, so a later change to iWantedBufferBytes
    // does not change what this probe asks for.
    in.ReceiveBufferBytes = [want = in.iWantedBufferBytes] { return GrantedBuffer(want); };
    return in;
}

QString BuildDoctorReport(const TDoctorInputs &AIn, int *AiProblems)
{
    TReport r;
    r.Line(QStringLiteral("Adapters:"));
    // A missing callback gives no adapters, which leads to the no-usable-adapter problem below.
    const QList<TrDoctorAdapter> adapters = AIn.Adapters ? AIn.Adapters() : QList<TrDoctorAdapter>();
    int usable = 0;
    for (const TrDoctorAdapter &a : adapters) {
        const QString state = !a.bUp ? QStringLiteral("down") : a.bRunning ? QStringLiteral("up") : QStringLiteral("up, no link");
        const QString addr = a.sIp.isEmpty() ? QStringLiteral("no IPv4 address") : QStringLiteral("%1/%2").arg(a.sIp).arg(a.iPrefix);
        QString answers;
        // Only adapters the last search went out from get an answer count; the others show none
        // rather than 0.
        if (AIn.bSearched && AIn.AnswersByLocalIp.contains(a.sIp))
            answers = QStringLiteral(", answers to the last search: %1").arg(AIn.AnswersByLocalIp.value(a.sIp, 0));
        r.Line(QStringLiteral("  %1: %2, %3%4").arg(a.sName, addr, state, answers));
        if (a.bLoopback)
            continue;
        // The order decides the outcome: down with an address is a problem, down without one is
        // skipped, then link, then address. Only an adapter that is up, linked and addressed
        // counts as usable and has its rp_filter checked.
        if (!a.bUp && !a.sIp.isEmpty()) {
            r.Problem(QStringLiteral("%1 is down").arg(a.sName), QStringLiteral("switch it on (ip link set %1 up, or the network settings)").arg(a.sName));
        } else if (!a.bUp) {
            continue; // switched off and unconfigured: not meant for this
        } else if (!a.bRunning) {
            r.Problem(QStringLiteral("%1 has no link").arg(a.sName), QStringLiteral("plug the cable in, or check the switch port"));
        } else if (a.sIp.isEmpty()) {
            r.Problem(QStringLiteral("%1 has no IPv4 address: nothing is searched from it").arg(a.sName),
                      QStringLiteral("give it an address (any, e.g. 192.168.0.200/24: modules at other addresses are still found on its link)"));
        } else {
            ++usable;
            // Only strict mode (1) is reported; loose (2), off (0) and unknown (-1) pass.
            if (a.iRpFilter == 1)
                r.Problem(QStringLiteral("%1 drops datagrams from addresses it has no route back to (rp_filter=1)").arg(a.sName),
                          QStringLiteral("modules at a factory address then stay silent: sysctl -w net.ipv4.conf.%1.rp_filter=2").arg(a.sName));
        }
    }
    if (usable == 0)
        r.Problem(QStringLiteral("no adapter with a link and an IPv4 address"), QStringLiteral("connect the tool to the modules' network"));

    r.Line(QStringLiteral("Ports:"));
    // The search port, plus 67 and 69, which the upgrade uses for BOOTP and TFTP.
    const QList<quint16> ports{AIn.wSearchPort, 67, 69};
    for (quint16 port : ports) {
        const qint64 pid = AIn.Diag.PortOwner ? AIn.Diag.PortOwner(port) : 0;
        const QString what = port == AIn.wSearchPort ? QStringLiteral("search") : port == 67 ? QStringLiteral("upgrade, BOOTP") : QStringLiteral("upgrade, TFTP");
        // A missing PortOwner gives 0, so the port is reported as free.
        if (pid <= 0) {
            r.Line(QStringLiteral("  UDP %1 (%2): free").arg(port).arg(what));
            continue;
        }
        if (pid == AIn.iOwnPid) {
            r.Line(QStringLiteral("  UDP %1 (%2): held by this program").arg(port).arg(what));
            continue;
        }
        const QString path = AIn.Diag.ProcessPath ? AIn.Diag.ProcessPath(pid) : QString();
        r.Line(QStringLiteral("  UDP %1 (%2): held by process %3 %4").arg(port).arg(what).arg(pid).arg(path.isEmpty() ? QStringLiteral("(path unknown)") : path));
        // The problem line uses the path as it is, empty when unknown, while the listing above
        // writes "(path unknown)".
        r.Problem(QStringLiteral("UDP %1 is held by process %2 %3").arg(port).arg(pid).arg(path),
                  port == AIn.wSearchPort ? QStringLiteral("close that program, or search on another port (--port)")
                                          : QStringLiteral("close that program before an upgrade"));
    }

    const QString fw = AIn.Diag.FirewallQuery ? AIn.Diag.FirewallQuery() : QString();
    // Whether the firewall is on is judged from the query's text; without a query the text is
    // empty.
    const bool fwOn = FirewallOutputSaysOn(fw);
    r.Line(QStringLiteral("Firewall: %1").arg(fwOn ? QStringLiteral("on") : QStringLiteral("off")));
    if (fwOn)
        r.Problem(QStringLiteral("a host firewall is on"),
                  QStringLiteral("let UDP %1 in (and 67, 69 for an upgrade), or turn the firewall off").arg(AIn.wSearchPort));

    const int granted = AIn.ReceiveBufferBytes ? AIn.ReceiveBufferBytes() : 0;
    r.Line(QStringLiteral("Receive buffer: %1 KiB asked, the system reports %2 KiB").arg(AIn.iWantedBufferBytes / 1024).arg(granted / 1024));
    // A granted size of 0 means unknown and raises no problem. Example: 4194304 bytes asked and
    // 212992 granted show as 4096 and 208 KiB and raise the problem.
    if (granted > 0 && granted < AIn.iWantedBufferBytes)
        r.Problem(QStringLiteral("a burst of many answers may lose some"),
                  QStringLiteral("sysctl -w net.core.rmem_max=%1").arg(AIn.iWantedBufferBytes));

    // Without a search, neither the answer total nor the no-answer problem appears, just as the
    // per-adapter counts are left out.
    if (AIn.bSearched) {
        int total = 0;
        for (int n : AIn.AnswersByLocalIp)
            total += n;
        r.Line(QStringLiteral("Last search: %1 module(s) answered").arg(total));
        if (total == 0)
            r.Problem(QStringLiteral("no module answered the search"),
                      QStringLiteral("check cable and power; behind a router search by address block (--to 10.1.2.0/24)"));
    }
    r.Line(r.problems == 0 ? QStringLiteral("No problem found.") : QStringLiteral("%1 problem(s) found.").arg(r.problems));
    // The count is written only when a pointer is given; the text is returned either way.
    if (AiProblems)
        *AiProblems = r.problems;
    return r.text;
}
