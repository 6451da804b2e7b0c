// The doctor's report from given inputs: each problem with what to do, and
// no problem where there is none.
#include "comm/uDoctor.h"

#include <QtTest>

namespace {
// Inputs under which no check finds a problem: loopback and eth0 up with addresses, ifb0 without
// an address and down, no process owning any port, an inactive firewall, an 8 MiB receive buffer,
// and a process id of 4242 for this program.
TDoctorInputs Healthy()
{
    TDoctorInputs in;
    in.Adapters = [] {
        TrDoctorAdapter lo{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), 8, true, true, true, 0};
        TrDoctorAdapter eth{QStringLiteral("eth0"), QStringLiteral("10.70.1.1"), 24, true, true, false, 0};
        TrDoctorAdapter spare{QStringLiteral("ifb0"), QString(), -1, false, false, false, 0};
        return QList<TrDoctorAdapter>{lo, eth, spare};
    };
    in.Diag.PortOwner = [](quint16) { return qint64(0); };
    in.Diag.ProcessPath = [](qint64) { return QStringLiteral("/usr/sbin/dnsmasq"); };
    in.Diag.FirewallQuery = [] { return QStringLiteral("Status: inactive"); };
    in.ReceiveBufferBytes = [] { return 8 * 1024 * 1024; };
    in.iOwnPid = 4242;
    return in;
}
}

class TestDoctor : public QObject {
    Q_OBJECT
private slots:
    void problems_data();
    void problems();
};

void TestDoctor::problems_data()
{
    // fault picks one change to the healthy inputs, count is the problem total the report must
    // give, and says is text the report must contain.
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("says");
    QTest::newRow("healthy") << 0 << 0 << "No problem found.";
    QTest::newRow("search port held") << 1 << 1 << "UDP 48899 is held by process 77 /usr/sbin/dnsmasq\n    -> close that program, or search on another port";
    // When the search port's owner is this program's own id, the report only notes it and counts
    // no problem.
    QTest::newRow("held by ourselves") << 2 << 0 << "UDP 48899 (search): held by this program";
    QTest::newRow("firewall") << 3 << 1 << "a host firewall is on\n    -> let UDP 48899 in";
    QTest::newRow("small buffer") << 4 << 1 << "-> sysctl -w net.core.rmem_max=4194304";
    // A link that is down on eth0 is expected to count as two problems.
    QTest::newRow("no link") << 5 << 2 << "eth0 has no link\n    -> plug the cable in";
    QTest::newRow("strict rp_filter") << 6 << 1 << "sysctl -w net.ipv4.conf.eth0.rp_filter=2";
    QTest::newRow("nothing answered") << 7 << 1 << "eth0: 10.70.1.1/24, up, answers to the last search: 0\n";
    QTest::newRow("answers counted") << 8 << 0 << "eth0: 10.70.1.1/24, up, answers to the last search: 3\n";
}

void TestDoctor::problems()
{
    QFETCH(int, fault);
    QFETCH(int, count);
    QFETCH(QString, says);
    TDoctorInputs in = Healthy();
    // The healthy adapter list is kept, so faults 5 and 6 can build on it and change only eth0 at
    // index 1.
    const auto base = in.Adapters;
    switch (fault) {
    case 1: in.Diag.PortOwner = [](quint16 p) { return p == 48899 ? qint64(77) : qint64(0); }; break;
    case 2: in.Diag.PortOwner = [](quint16 p) { return p == 48899 ? qint64(4242) : qint64(0); }; break;
    case 3: in.Diag.FirewallQuery = [] { return QStringLiteral("running"); }; break;
    case 4: in.ReceiveBufferBytes = [] { return 416 * 1024; }; break;
    case 5:
    case 6:
        in.Adapters = [base, fault] {
            QList<TrDoctorAdapter> l = base();
            if (fault == 5)
                l[1].bRunning = false;
            else
                l[1].iRpFilter = 1;
            return l;
        };
        break;
    // After a search, zero answers on eth0's address is one problem; three answers in row 8 is
    // none.
    case 7: in.bSearched = true; in.AnswersByLocalIp[QStringLiteral("10.70.1.1")] = 0; break;
    case 8: in.bSearched = true; in.AnswersByLocalIp[QStringLiteral("10.70.1.1")] = 3; break;
    default: break;
    }
    // Starting at -1 proves that BuildDoctorReport wrote the count.
    int problems = -1;
    const QString text = BuildDoctorReport(in, &problems);
    QVERIFY2(text.contains(says), qPrintable(text));
    QCOMPARE(problems, count);
    // In every row ifb0 is listed as having no address and being down; since the healthy row
    // counts nothing, this alone is not a problem.
    QVERIFY(text.contains(QLatin1String("  ifb0: no IPv4 address, down\n")));
}

QTEST_GUILESS_MAIN(TestDoctor)
#include "test_doctor.moc"
