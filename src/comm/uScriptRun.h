#pragma once
// Runs the chosen rows of the command panel: one row after another, each sent
// through the given sender (the window: the active transceiver's
// SendStrToDevs), each followed by its delay on the clock while the event loop
// keeps working. Stop cancels the rows not yet started; the row being waited
// on finishes its wait, and the run ends then. No nested event loop: the
// delays are timers.

#include "support/uCommands.h"

#include <QObject>
#include <functional>
#include <memory>

class TClock;
class TClockTimer;

class TScriptRun : public QObject {
    Q_OBJECT
public:
    using TSender = std::function<void(const QString &AsText)>;

    TScriptRun(TSender ASender, TClock &AClock, QObject *AParent = nullptr);
    ~TScriptRun() override;

    // Starts a run; the first row goes out at once, the rest after the
    // delays. False (nothing sent) while a run is in progress.
    bool Run(const QList<TCommands> &ACmds);
    // Cancels the rows not yet started.
    void Stop();
    bool IsRunning() const { return FbRunning; }

signals:
    // A row's text went to the sender.
    void rowSent(const TCommands &ACmd, const QString &AsText);
    // The run is over: every row sent and waited for, or stopped.
    void finished(bool AbStopped);

private:
    void Next();

    TSender FSender;
    std::unique_ptr<TClockTimer> FTimer;
    QList<TCommands> FPending;
    bool FbRunning = false;
    bool FbStopped = false;
};
