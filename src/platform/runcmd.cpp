/*
 * Runs one command through QProcess and polls it in passes, keeping the last chunk of its merged
 * output.
 */
#include "platform/runcmd.h"

#include "platform/ansi.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

bool RunDosCommand(const QString &commandLine, QString &result, int waitPassMs, int maxTotalMs)
{
    // Only the first 512 characters are split; the first word becomes the program and the rest
    // become its arguments.
    QStringList args = QProcess::splitCommand(commandLine.left(512));
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(program, args, QIODevice::ReadOnly);
    if (!proc.waitForStarted(5000))
        return false;

    QElapsedTimer total;
    total.start();
    bool finished = false;
    while (!finished) {
        // waitForFinished also returns false for a process that has already ended, so the state
        // check stops the loop in that case.
        finished = proc.waitForFinished(waitPassMs) || proc.state() == QProcess::NotRunning;
        const QByteArray chunk = proc.read(1024);
        if (!chunk.isEmpty()) {
            QString text = AnsiToString(chunk);
            text.chop(1);
            result = text;
        }
        // The time limit is checked only between passes, so a kill can come up to one waitPassMs
        // after maxTotalMs.
        if (!finished && total.elapsed() >= maxTotalMs) {
            proc.kill();
            proc.waitForFinished(1000);
            break;
        }
    }
    return true;
}
