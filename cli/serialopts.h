#pragma once
// The serial options every verb that talks to a module accepts:
//   --serial PATH [--baud B] [--parity P] [--data-bits D] [--stop-bits S] [--flow NFC|FC]
// and opening the serial transceiver with them. A verb adds the options to its
// parser, reads them back, and when --serial was given talks to the module on
// that port instead of the LAN.

#include "comm/uCommCtrl.h"
#include "comm/uUartTrx.h"

#include <QString>
#include <memory>

class QCommandLineParser;

struct TCliSerial {
    bool bRequested = false; // --serial was given
    TrOpenCom Param;
};

// Adds --serial, --baud, --parity, --data-bits, --stop-bits and --flow.
void CliSerialAddOptions(QCommandLineParser &parser);
// Help text of those options, for a verb's usage.
const char *CliSerialUsage();
// Reads the options; false with a message (a usage error) when a value is
// invalid or a port setting is given without --serial.
bool CliSerialParse(const QCommandLineParser &parser, TCliSerial &out, QString *error);

// A serial transceiver on the port, opened. Its warnings (a port that cannot
// be opened, a refused write, a lost device) go to standard error; with
// verbose every line of its log does. Null, with the failure logged, when the
// port cannot be opened. Signals go to jobs (the program's facility when null).
std::unique_ptr<TUartTrx> CliSerialOpen(const TCliSerial &serial, bool verbose);
