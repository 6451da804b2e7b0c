/*
 * Runs mirdo-sim for a test, directly or through "ip netns exec", with its stderr in a temporary
 * file. Start counts the process as up once "ready" appears on stdout. Stop terminates it and
 * kills it if needed, and the destructor calls Stop. RunToEnd runs the program once to its exit.
 * LoopbackAddr and FreeUdpPort give each run its own addresses and ports.
 */
#include "simprocess.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QUdpSocket>

namespace testsupport {

TSimProcess::~TSimProcess() { Stop(); }

bool TSimProcess::Start(const QStringList &args, const QString &netns, int timeoutMs)
{
    // The log goes to a file: read at any time, without an event loop.
    if (!FLogFile.open()) {
        FError = QStringLiteral("no temporary file for the log");
        return false;
    }
    FProc.setStandardErrorFile(FLogFile.fileName());
    if (netns.isEmpty()) {
        FProc.start(Program(QStringLiteral("mirdo-sim")), args);
    } else {
        QStringList all{QStringLiteral("netns"), QStringLiteral("exec"), netns, Program(QStringLiteral("mirdo-sim"))};
        all += args;
        QString ip = QStandardPaths::findExecutable(QStringLiteral("ip"));
        // Falls back to a fixed path when ip is not on PATH.
        if (ip.isEmpty())
            ip = QStringLiteral("/usr/sbin/ip");
        FProc.start(ip, all);
    }
    if (!FProc.waitForStarted(timeoutMs)) {
        FError = QStringLiteral("mirdo-sim did not start: %1").arg(FProc.errorString());
        return false;
    }
    // The ready wait gets its own full timeoutMs, which starts only after the process has started.
    QDeadlineTimer deadline(timeoutMs);
    QByteArray out;
    // Searching the accumulated output finds "ready" even when it arrives split across reads.
    while (!out.contains("ready")) {
        if (FProc.state() == QProcess::NotRunning || deadline.hasExpired()) {
            FError = QStringLiteral("mirdo-sim not ready: %1").arg(Log());
            return false;
        }
        FProc.waitForReadyRead(100);
        out += FProc.readAllStandardOutput();
    }
    return true;
}

void TSimProcess::Stop()
{
    if (FProc.state() == QProcess::NotRunning)
        return;
    FProc.terminate();
    if (!FProc.waitForFinished(3000)) {
        FProc.kill();
        FProc.waitForFinished(3000);
    }
}

QString TSimProcess::Log()
{
    QFile f(FLogFile.fileName());
    // Reopens the file by name on each call, so the whole log is read from its start.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

int TSimProcess::RunToEnd(const QStringList &args, QString *stderrText, int timeoutMs)
{
    QProcess p;
    p.start(Program(QStringLiteral("mirdo-sim")), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (stderrText)
        *stderrText = QString::fromUtf8(p.readAllStandardError());
    // -1 for a timeout or a crash; otherwise the program's own exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString LoopbackAddr(int host)
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2.%3").arg(1 + (pid >> 8) % 250).arg(pid & 0xff).arg(host);
}

quint16 FreeUdpPort()
{
    QUdpSocket s;
    // Port 0 lets the system choose. The socket closes on return, so the port is known free only
    // at the moment of the call.
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

}
