// mirdo-cli doctor: why no module is found, and what to do about it.

#include "cliudp.h"
#include "cliverbs.h"
#include "comm/uDoctor.h"

#include <QTextStream>

namespace {
// The default wait in ms. It is given to AddCliUdpOptions and also seeded into o.iWaitMs, so both
// agree.
constexpr int kDefDoctorWaitMs = 1500;

int RunDoctor(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Lists each adapter with its address, mask and state, who holds the search port\n"
        "and the upgrade ports 67 and 69, the firewall state and the receive buffer\n"
        "granted; then searches once and tells which adapters got answers. Under each\n"
        "problem one line says what to do. Exit status 0 when no problem was found, 1\n"
        "otherwise."));
    AddCliUdpOptions(p, cosSearch | cosWait, kDefDoctorWaitMs);
    p.addOption({QStringLiteral("no-search"), QStringLiteral("Do not search, only look at this machine.")});
    if (const int rc = ParseCliArgs(p, QStringLiteral("doctor"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    // Seeded before the options are read, so the search wait is 1500 ms unless ReadCliUdpOptions
    // sets another value.
    o.iWaitMs = kDefDoctorWaitMs;
    if (!ReadCliUdpOptions(p, cosSearch | cosWait, o))
        return cliUsage;
    if (!p.positionalArguments().isEmpty()) {
        CliErr() << "mirdo-cli doctor: unexpected argument '" << p.positionalArguments().first() << "'\n";
        return cliUsage;
    }

    TDoctorInputs in = DefaultDoctorInputs(o.wPort);
    if (!p.isSet(QStringLiteral("no-search"))) {
        TCliUdp udp(o);
        // A port held elsewhere shows in the report; the search is left out then.
        TUdpSvr *svr = udp.Trx().UdpSvr();
        // Only when the port can be bound are the answers counted. Each bound local address starts
        // at 0, so an adapter that got no answer still shows with a zero count. Each found device
        // then adds one to the address it answered on. Example: two bindings, three devices on the
        // first, gives {ip1: 3, ip2: 0}.
        if (svr->F5Bindings(o.wPort)) {
            for (int i = 0; i < svr->BindingCount(); ++i)
                in.AnswersByLocalIp[svr->BindingIp(i)] = 0;
            udp.Search(o.iWaitMs);
            // bSearched stays false with --no-search or when binding failed, and then the counts
            // carry no meaning.
            in.bSearched = true;
            const TDevices &devs = udp.Trx().Devices();
            for (int i = 0; i < devs.Count(); ++i)
                ++in.AnswersByLocalIp[devs.GetItem(i)->BindIP()];
        }
        // Deactivated whether or not the search ran.
        udp.Trx().SetIsActive(false);
    }
    int problems = 0;
    CliOut() << BuildDoctorReport(in, &problems);
    CliOut().flush();
    // The exit status rests only on the problem count the report builder returns.
    return problems == 0 ? cliOk : cliFailed;
}
}

MIRDO_CLI_VERB("doctor", "explain why modules are not found, and what to do", RunDoctor);
