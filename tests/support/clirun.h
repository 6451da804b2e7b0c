#pragma once
// Runs mirdo-cli (or another of our programs) to its end and keeps what it
// printed, for tests that check the CLI as a user's script would see it.

#include <QString>
#include <QStringList>

namespace testsupport {

struct TCliRun {
    int code = -1;  // exit code; -1 after a crash or when it did not finish
    QString out;
    QString err;    // its standard error, or why it did not finish
    qint64 ms = 0;  // how long it ran
};

enum class TCliWait {
    Block,        // nothing of this process needs to run meanwhile
    ServeEvents,  // a peer living on this thread must go on answering the CLI
};

TCliRun RunCli(const QStringList &args, int timeoutMs = 20000, TCliWait wait = TCliWait::Block,
               const QString &program = QString());

}
