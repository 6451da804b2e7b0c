#include "comm/uScriptRun.h"

#include "platform/clock.h"

TScriptRun::TScriptRun(TSender ASender, TClock &AClock, QObject *AParent)
    : QObject(AParent)
    , FSender(std::move(ASender))
    , FTimer(AClock.CreateTimer())
{
    FTimer->OnTimeout = [this] { Next(); };
}

TScriptRun::~TScriptRun() = default;

bool TScriptRun::Run(const QList<TCommands> &ACmds)
{
    if (FbRunning)
        return false;
    FPending = ACmds;
    FbRunning = true;
    FbStopped = false;
    Next();
    return true;
}

void TScriptRun::Stop()
{
    if (!FbRunning)
        return;
    FPending.clear();
    FbStopped = true;
    // The row being waited on finishes its wait; with none, the run ends now.
    if (!FTimer->IsActive())
        Next();
}

void TScriptRun::Next()
{
    if (FPending.isEmpty()) {
        FbRunning = false;
        emit finished(FbStopped);
        return;
    }
    const TCommands cmd = FPending.takeFirst();
    const QString text = CommandsSendText(cmd);
    // A chosen row with nothing to send still keeps its pause.
    if (!text.isEmpty() && FSender)
        FSender(text);
    emit rowSent(cmd, text);
    // The next row waits for the event loop even without a delay, so that
    // replies and a Stop are handled between rows. A handler of rowSent may
    // have stopped the run meanwhile.
    if (FbRunning)
        FTimer->Start(qMax(0, cmd.Delay));
}
