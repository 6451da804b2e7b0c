/*
 * Builds throwaway network namespaces for a test by running the ip program, and names each one
 * with a prefix made from this process's id. The constructor first deletes namespaces whose
 * creating process is gone, then keeps a descriptor to the calling thread's own network namespace
 * so that Leave can return to it. AddNs records each namespace it creates, and Spawn keeps each
 * process it starts. The destructor uses both lists: it stops the processes, kills whatever else
 * runs inside the namespaces, and deletes them. Ip, Run, Spawn and Enter report failure by
 * returning false or null, with the text kept in FLastError.
 */
#include "netlab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Namespaces are named head + pid + '-' + tag, and SweepStale's pattern relies on this exact head.
const QString cPrefixHead = QStringLiteral("mnl");

// PATH is searched first, then /usr/sbin and /sbin, which a non-root PATH may lack; the result is
// empty when neither finds ip.
QString IpProgram()
{
    QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
    if (ip.isEmpty())
        ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return ip;
}

// Merged channels put stdout and stderr together in *out. The result is true only for a normal
// exit with code 0, and out may be null.
bool RunIp(const QStringList &args, QString *out, int timeoutMs = 10000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(IpProgram(), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        if (out)
            *out = QStringLiteral("ip %1: timed out").arg(args.join(' '));
        return false;
    }
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
}

// With pid 4321 the prefix is "mnl4321-", so AddNs("a") makes "mnl4321-a".
TNetLab::TNetLab()
    : FPrefix(cPrefixHead + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-'))
{
    // Runs before anything is created; this process is alive, so none of its own names can match a
    // missing /proc entry.
    SweepStale();
    // If this open fails, FHomeNs stays -1 and Leave does nothing.
    FHomeNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

TNetLab::~TNetLab()
{
    // Brings the calling thread home before its namespaces are deleted.
    Leave();
    for (auto &p : FProcs) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(1000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
    FProcs.clear();
    for (const QString &ns : FNamespaces) {
        // Whatever else still runs inside (a test's own helpers) goes too.
        QString pids;
        // Lists one pid per line; each gets SIGKILL so the delete below leaves nothing running.
        if (RunIp({QStringLiteral("netns"), QStringLiteral("pids"), ns}, &pids)) {
            for (const QString &pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                ::kill(static_cast<pid_t>(pid.toLongLong()), SIGKILL);
        }
        RunIp({QStringLiteral("netns"), QStringLiteral("del"), ns}, nullptr);
    }
    if (FHomeNs >= 0)
        ::close(FHomeNs);
}

QString TNetLab::SkipReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to create network namespaces (CI runs as root)");
    if (IpProgram().isEmpty())
        return QStringLiteral("needs the ip program (iproute2)");
    return {};
}

// A line such as "mnl999-x (id: 3)" gives group 1 "mnl999-x" and group 2 "999". The namespace is
// deleted only when /proc/999 does not exist.
void TNetLab::SweepStale()
{
    QString out;
    if (!RunIp({QStringLiteral("netns"), QStringLiteral("list")}, &out))
        return;
    static const QRegularExpression re(QStringLiteral("^(%1(\\d+)-\\S*)").arg(cPrefixHead));
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = re.match(line);
        if (m.hasMatch() && !QFile::exists(QStringLiteral("/proc/") + m.captured(2)))
            RunIp({QStringLiteral("netns"), QStringLiteral("del"), m.captured(1)}, nullptr);
    }
}

// FLastError is overwritten on failure only; a later success leaves the old text.
bool TNetLab::Ip(const QStringList &args)
{
    QString out;
    if (RunIp(args, &out))
        return true;
    FLastError = QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), out.trimmed());
    return false;
}

QString TNetLab::AddNs(const QString &tag)
{
    const QString ns = FPrefix + tag;
    if (!Ip({QStringLiteral("netns"), QStringLiteral("add"), ns}))
        return {};
    // Recorded before lo is brought up, so the destructor deletes the namespace even when that
    // step fails and an empty name is returned.
    FNamespaces << ns;
    if (!Ip({QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}))
        return {};
    return ns;
}

bool TNetLab::Link(const QString &nsA, const QString &ifA, const QString &addrA,
                   const QString &nsB, const QString &ifB, const QString &addrB)
{
    // A single command creates the pair in nsA and moves the peer ifB into nsB. Addresses are
    // added before both ends go up, and the first failing step ends the method.
    if (!Ip({QStringLiteral("-n"), nsA, QStringLiteral("link"), QStringLiteral("add"), ifA, QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), ifB, QStringLiteral("netns"), nsB}))
        return false;
    if (!addrA.isEmpty() && !AddAddr(nsA, ifA, addrA))
        return false;
    if (!addrB.isEmpty() && !AddAddr(nsB, ifB, addrB))
        return false;
    // && short-circuits, so ifB stays down when bringing ifA up fails.
    return Ip({QStringLiteral("-n"), nsA, QStringLiteral("link"), QStringLiteral("set"), ifA, QStringLiteral("up")})
           && Ip({QStringLiteral("-n"), nsB, QStringLiteral("link"), QStringLiteral("set"), ifB, QStringLiteral("up")});
}

bool TNetLab::AddAddr(const QString &ns, const QString &iface, const QString &cidr)
{
    return Ip({QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), cidr, QStringLiteral("dev"), iface});
}

bool TNetLab::Run(const QString &ns, const QStringList &command, QString *out, int timeoutMs)
{
    QStringList args{QStringLiteral("netns"), QStringLiteral("exec"), ns};
    args += command;
    QString text;
    const bool ok = RunIp(args, &text, timeoutMs);
    // *out gets the output even on failure, for diagnosis.
    if (out)
        *out = text;
    if (!ok)
        FLastError = QStringLiteral("in %1: %2: %3").arg(ns, command.join(QLatin1Char(' ')), text.trimmed());
    return ok;
}

QProcess *TNetLab::Spawn(const QString &ns, const QString &program, const QStringList &args, const QString &logFile)
{
    auto p = std::make_unique<QProcess>();
    if (logFile.isEmpty()) {
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
    } else {
        // stdout truncates the file and stderr appends to it, so both streams end up in the one
        // log.
        p->setStandardOutputFile(logFile);
        p->setStandardErrorFile(logFile, QIODevice::Append);
    }
    QStringList all{QStringLiteral("netns"), QStringLiteral("exec"), ns, program};
    all += args;
    p->start(IpProgram(), all);
    // On failure the unique_ptr drops the process; a returned pointer stays owned by the lab until
    // its destructor.
    if (!p->waitForStarted(5000)) {
        FLastError = QStringLiteral("cannot start %1 in %2").arg(program, ns);
        return nullptr;
    }
    FProcs.push_back(std::move(p));
    return FProcs.back().get();
}

bool TNetLab::Enter(const QString &ns)
{
    // ip netns add makes this file under /run/netns; setns moves only the calling thread.
    const QByteArray path = QFile::encodeName(QStringLiteral("/run/netns/") + ns);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        FLastError = QStringLiteral("cannot open %1").arg(QString::fromLatin1(path));
        return false;
    }
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (!ok)
        FLastError = QStringLiteral("setns into %1 failed").arg(ns);
    return ok;
}

void TNetLab::Leave()
{
    if (FHomeNs >= 0)
        ::setns(FHomeNs, CLONE_NEWNET);
}

}
