#pragma once
// Network namespaces for one test: a private "LAN" of namespaces joined by
// veth pairs, with processes started inside them. Every name carries this
// process's id, so tests running side by side never meet; everything made is
// removed when the lab is destroyed. Namespaces left behind by a test that
// crashed (their creator's process is gone) are swept away by the next lab.
//
// Needs root (or CAP_SYS_ADMIN and CAP_NET_ADMIN) and the ip program; tests
// call SkipReason() first and skip with its text when it is not empty.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace testsupport {

class TNetLab {
public:
    TNetLab();
    ~TNetLab();
    TNetLab(const TNetLab &) = delete;
    TNetLab &operator=(const TNetLab &) = delete;

    // Empty when namespaces can be made here; otherwise why not.
    static QString SkipReason();

    // Creates namespace "<prefix>-tag" with its loopback up; returns its name,
    // empty on failure.
    QString AddNs(const QString &tag);
    // Joins two namespaces with a veth pair ifA (in nsA) - ifB (in nsB), both
    // up, with the addresses given in CIDR form (an empty one stays unset).
    bool Link(const QString &nsA, const QString &ifA, const QString &addrA,
              const QString &nsB, const QString &ifB, const QString &addrB);
    bool AddAddr(const QString &ns, const QString &iface, const QString &cidr);
    // Runs a command inside ns to its end; output (stdout and stderr) into *out.
    bool Run(const QString &ns, const QStringList &command, QString *out = nullptr, int timeoutMs = 10000);
    // Starts a program inside ns; the lab kills it at the end. Output goes to
    // the given file when not empty (for post-mortems), else is discarded.
    QProcess *Spawn(const QString &ns, const QString &program, const QStringList &args,
                    const QString &logFile = QString());

    // Moves the calling thread into ns (sockets it opens afterwards live
    // there), and back to where it was.
    bool Enter(const QString &ns);
    void Leave();

    const QString &Prefix() const { return FPrefix; }
    QString LastError() const { return FLastError; }

private:
    static void SweepStale();
    bool Ip(const QStringList &args);

    QString FPrefix;
    QStringList FNamespaces;
    std::vector<std::unique_ptr<QProcess>> FProcs;
    int FHomeNs = -1;
    QString FLastError;
};

}
