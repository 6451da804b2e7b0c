/*
 * Drives the command-mode handshake as a three-state machine. ActionEnCfgExecute sends "+++" and
 * arms the limit timer, PieceReceived moves the state forward on exact replies, and Finish stops
 * the timer and reports through OnResult.
 */
#include "comm/uCfgMode.h"

TCfgMode::TCfgMode(TSendFn ASend, TClock &AClock, QObject *parent)
    : QObject(parent), FSend(std::move(ASend)), FLimit(AClock.CreateTimer())
{
    // When the limit runs out, whatever stage was reached counts as failure.
    FLimit->OnTimeout = [this] { Finish(false); };
}

TCfgMode::~TCfgMode()
{
    FLimit->OnTimeout = nullptr;
}

void TCfgMode::ActionEnCfgExecute()
{
    // Setting the state unconditionally abandons any earlier run.
    FState = csWaitA;
    // Armed before "+++" goes out, so the limit counts from the first byte.
    FLimit->Start(FiLimitMs);
    if (FSend)
        FSend(QStringLiteral("+++"));
}

void TCfgMode::PieceReceived(const QByteArray &ABuffer)
{
    if (FState == csWaitA && ABuffer == "a") {
        FState = csWaitOk;
        if (FSend)
            FSend(QStringLiteral("a"));
    } else if (FState == csWaitOk && ABuffer == "+ok") {
        Finish(true);
    }
}

void TCfgMode::Finish(bool AbSucceeded)
{
    // Stopping the timer first keeps a success from also being reported later as a timeout
    // failure.
    FLimit->Stop();
    FState = csIdle;
    if (OnResult)
        OnResult(AbSucceeded, AbSucceeded ? kSucceedLine : kFailureLine);
}

void TCfgMode::ActionEntmExecute()
{
    if (FSend)
        FSend(QStringLiteral("AT+ENTM\r\n"));
}
