#pragma once
// Putting the module on the serial cable into its command mode and taking it
// out again, without any window: the main window and the command-line front end
// call it and show the result.
//
// The handshake: "+++" is sent and answered "a"; then "a" is sent and answered
// "+ok"; both without line end, and the whole exchange must finish within the
// limit (3 s) counted from the "+++". Only a received piece that is exactly
// "a" or "+ok" counts ("a" with a line end, or cut over two pieces, is not the
// module's answer). Starting again abandons a run still under way, so only the
// last run reports. The limit runs on the given clock.
//
// Wiring (the serial transceiver announces every piece it received):
//   TCfgMode cfg([&](const QString &s) { trx.SendStrToDev(trx.GetCurrentDev(), s); });
//   QObject::connect(&trx, &TUartTrx::pieceReceived, &cfg, &TCfgMode::PieceReceived);
//   cfg.OnResult = [&](bool ok, const QString &line) { ... };

#include "platform/clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TCfgMode : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefLimitMs = 3000;
    static inline const QString kSucceedLine = QStringLiteral("Enter config mode Succeed   (^_^) ");
    static inline const QString kFailureLine = QStringLiteral("Enter config mode Failure!   T_T ");

    enum TState { csIdle, csWaitA, csWaitOk };

    // Puts a text on the wire to the module (the transceiver's SendStrToDev
    // with its current device).
    using TSendFn = std::function<void(const QString &AsStr)>;
    // The outcome of a run and its log line (a success line, or a warning).
    using TResultFn = std::function<void(bool AbSucceeded, const QString &AsLine)>;

    explicit TCfgMode(TSendFn ASend, TClock &AClock = TClock::System(), QObject *parent = nullptr);
    ~TCfgMode() override;

    void SetLimitMs(int AiMs) { FiLimitMs = AiMs; }
    int LimitMs() const { return FiLimitMs; }
    TState State() const { return FState; }

    TResultFn OnResult;

    // Starts the handshake (abandoning a run still under way).
    void ActionEnCfgExecute();
    // Leaves command mode: "AT+ENTM\r\n"; nothing waits for an answer.
    void ActionEntmExecute();

    // A piece the serial port delivered.
    void PieceReceived(const QByteArray &ABuffer);

private:
    void Finish(bool AbSucceeded);

    TSendFn FSend;
    std::unique_ptr<TClockTimer> FLimit;
    int FiLimitMs = kDefLimitMs;
    TState FState = csIdle;
};
