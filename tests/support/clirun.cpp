/*
 * Starts a program, waits up to a timeout and collects its exit code and output.
 */
#include "clirun.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace testsupport {

TCliRun RunCli(const QStringList &args, int timeoutMs, TCliWait wait, const QString &program)
{
    QProcess p;
    p.start(program.isEmpty() ? Program(QStringLiteral("mirdo-cli")) : program, args);
    QElapsedTimer t;
    t.start();
    if (wait == TCliWait::Block) {
        p.waitForFinished(timeoutMs);
    } else {
        // Waits in 5 ms slices and runs this thread's events between them, so a peer on this
        // thread can still answer.
        while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
            if (!p.waitForFinished(5))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    TCliRun r;
    r.ms = t.elapsed();
    if (p.state() != QProcess::NotRunning) {
        // A process still running is killed and reaped; code stays -1 and out empty.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish within %1 ms").arg(timeoutMs);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}
