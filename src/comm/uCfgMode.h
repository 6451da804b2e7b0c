#pragma once
// Putting the module on the serial cable into its command mode and taking it
// out again, without any window: the main window and the command-line front end
// call it and show the result.
//
// The handshake: "+++" is sent and answered "a"; then "a" is sent and answered
// "+ok"; both without line end, and the whole exchange must finish within the
// limit (3 s) counted from the "+++". The serial transceiver raises the named
// signals below when a received piece is exactly "a" or "+ok"; the steps run
// as jobs of the job facility, on the main thread. Starting again cancels the
// pending jobs of a previous run, so only the last run reports.

#include "platform/uJobs.h"

#include <QObject>
#include <QString>
#include <functional>

class TCfgMode : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefLimitMs = 3000;
    static inline const QString kSignalA = QStringLiteral("终于等到你:a");
    static inline const QString kSignalOk = QStringLiteral("终于等到你:+ok");
    static inline const QString kSucceedLine = QStringLiteral("Enter config mode Succeed   (^_^) ");
    static inline const QString kFailureLine = QStringLiteral("Enter config mode Failure!   T_T ");

    enum TState { csIdle, csWaitA, csWaitOk };

    // Puts a text on the wire to the module (the transceiver's SendStrToDev
    // with its current device).
    using TSendFn = std::function<void(const QString &AsStr)>;
    // The outcome of a run and its log line (a success line, or a warning).
    using TResultFn = std::function<void(bool AbSucceeded, const QString &AsLine)>;

    TCfgMode(TJobs &AJobs, TSendFn ASend, QObject *parent = nullptr);
    ~TCfgMode() override;

    void SetLimitMs(int AiMs) { FiLimitMs = AiMs; }
    int LimitMs() const { return FiLimitMs; }
    TState State() const { return FState; }

    TResultFn OnResult;

    // Starts the handshake (cancelling every pending job first).
    void ActionEnCfgExecute();
    // Leaves command mode: "AT+ENTM\r\n"; nothing waits for an answer.
    void ActionEntmExecute();

private:
    void JobA();
    void JobS();
    void JobF();

    TJobs &FJobs;
    TSendFn FSend;
    int FiLimitMs = kDefLimitMs;
    TState FState = csIdle;
};
