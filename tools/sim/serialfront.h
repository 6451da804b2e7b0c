#pragma once
// The simulator's serial front: one module on a pseudo-terminal. The front
// creates the pair itself and offers the slave path for the tool to open as
// its serial port.
//
// Like the real module it starts transparent (what comes in would go to the
// network; here it is only logged). A piece that is exactly "+++" is answered
// "a"; a following piece that is exactly "a", within the command-mode window,
// is answered "+ok", and the module is in command mode: every line that ends
// in CR and/or LF goes to the module core, whose answers go back on the line,
// until "AT+ENTM" returns it to transparent mode.
//
// Incoming bytes form one piece while the gaps between them stay under the
// receive gap. Answers of more than one piece (a split echo) are written with
// a pause between them longer than any read interval of the tool.

#include "simmodule.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QCommandLineParser;
class QSocketNotifier;

// Faults the module can show during the command-mode handshake.
enum class TSimSerialFault {
    None,
    NoOk,   // answers "+++" with "a" but never answers "a" with "+ok"
    SplitA, // answers "+++" with "a" and a line end, cut over two pieces
    GlueA,  // answers "+++" with "a" and a line end in one piece
    Silent, // never answers the handshake
};

struct TSimSerialOptions {
    TSimSerialFault fault = TSimSerialFault::None;
    int iRxGapMs = 30;       // longest gap inside one incoming piece
    int iPieceGapMs = 400;   // pause between answer pieces (over the tool's 250 ms maximum)
    int iCmdWindowMs = 3000; // "a" must follow "+++" within this time
};

class TSimSerialFront : public QObject {
    Q_OBJECT
public:
    enum TMode { smTransparent, smWaitA, smCommand };

    TSimSerialFront(std::unique_ptr<TSimModule> module, const TSimSerialOptions &options, QObject *parent = nullptr);
    ~TSimSerialFront() override;

    // Creates the pseudo-terminal pair. False with the reason when it cannot.
    bool Start(QString *error);
    // The path the tool opens as its serial port.
    QString SlavePath() const { return FSlavePath; }
    TMode Mode() const { return FMode; }
    const TSimModule &Module() const { return *FModule; }

private:
    void OnReadable();
    void OnPiece();
    void HandleCommandBytes(const QByteArray &bytes);
    void Answer(const QList<QByteArray> &pieces);
    void WriteNext();
    void WriteNow(const QByteArray &bytes);
    void SetMode(TMode mode);

    std::unique_ptr<TSimModule> FModule;
    TSimSerialOptions FOptions;
    int FMaster = -1;
    int FSlaveKeep = -1; // held open so the master never sees a hang-up between tool sessions
    QString FSlavePath;
    QSocketNotifier *FReadNotifier = nullptr;
    QTimer FPieceTimer;   // cuts incoming bytes into pieces
    QTimer FWindowTimer;  // the command-mode window after "+++"
    QTimer FWriteTimer;   // paces answer pieces
    QByteArray FPiece;
    QByteArray FLine;
    QList<QByteArray> FOutQueue;
    TMode FMode = smTransparent;
};

// Command-line options of the serial front for mirdo-sim.
void SimSerialAddOptions(QCommandLineParser &parser);
bool SimSerialRequested(const QCommandLineParser &parser);
// Reads the serial options; false with the reason when one is invalid.
bool SimSerialParseOptions(const QCommandLineParser &parser, TSimSerialOptions &options, QString *error);
// Runs one module on a fresh pseudo-terminal until the process is ended;
// prints "serial PATH" and then "ready 1" on standard output. Returns the exit status.
int SimSerialRun(std::unique_ptr<TSimModule> module, const TSimSerialOptions &options);
