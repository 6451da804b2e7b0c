#pragma once
// A mirdo-sim process for a test: started with the given arguments, ready
// once it has bound its sockets, its log kept for assertions and post-mortems,
// stopped when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

namespace testsupport {

class TSimProcess {
public:
    TSimProcess() = default;
    ~TSimProcess();
    TSimProcess(const TSimProcess &) = delete;
    TSimProcess &operator=(const TSimProcess &) = delete;

    // Starts mirdo-sim (optionally inside a network namespace) and waits for
    // its "ready" line. False, with the reason in Error(), when it exits or
    // does not get ready in time.
    bool Start(const QStringList &args, const QString &netns = QString(), int timeoutMs = 10000);
    void Stop();
    // Exit code after a run that ended by itself (usage errors, bind failures).
    static int RunToEnd(const QStringList &args, QString *stderrText = nullptr, int timeoutMs = 10000);

    // Everything it logged so far.
    QString Log();
    QString Error() const { return FError; }
    QProcess &Process() { return FProc; }

private:
    QProcess FProc;
    QTemporaryFile FLogFile;
    QString FError;
};

// A loopback address of 127.0.0.0/8 for this test run: the third and fourth
// bytes come from the process id, so runs side by side use different ones.
// `host` (1..200) picks the module within the run's block.
QString LoopbackAddr(int host);
// A UDP port free on loopback at the moment of the call.
quint16 FreeUdpPort();

}
