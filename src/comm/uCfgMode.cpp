#include "comm/uCfgMode.h"

TCfgMode::TCfgMode(TJobs &AJobs, TSendFn ASend, QObject *parent)
    : QObject(parent), FJobs(AJobs), FSend(std::move(ASend))
{
}

TCfgMode::~TCfgMode()
{
    // The jobs refer to this object.
    FJobs.CancelOwner(this);
}

void TCfgMode::ActionEnCfgExecute()
{
    FJobs.CancelAll();
    FState = csWaitA;
    FJobs.WaitSignal(kSignalA, [this] { JobA(); }, this);
    // The limit is armed before "+++" goes out: sending keeps the event loop
    // running for a while, and the whole handshake may finish inside that
    // send; armed afterwards, the limit would start late and could report a
    // failure after the success.
    FJobs.Delay(FiLimitMs, [this] { JobF(); }, this);
    if (FSend)
        FSend(QStringLiteral("+++"));
}

void TCfgMode::JobA()
{
    FJobs.ClearSignalWaits(kSignalA);
    FState = csWaitOk;
    FJobs.WaitSignal(kSignalOk, [this] { JobS(); }, this);
    if (FSend)
        FSend(QStringLiteral("a"));
}

void TCfgMode::JobS()
{
    FJobs.CancelAll();
    FState = csIdle;
    if (OnResult)
        OnResult(true, kSucceedLine);
}

void TCfgMode::JobF()
{
    FState = csIdle;
    FJobs.CancelAll();
    if (OnResult)
        OnResult(false, kFailureLine);
}

void TCfgMode::ActionEntmExecute()
{
    if (FSend)
        FSend(QStringLiteral("AT+ENTM\r\n"));
}
