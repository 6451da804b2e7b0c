#pragma once
// The one module a device verb (read, write, send) talks to: found on the LAN
// by the search (--device), or the module on a serial port (--serial), which
// must already be in command mode (mirdo-cli enter-cmd). The verbs use it the
// same way in both cases.

#include "cliudp.h"
#include "comm/uUartTrx.h"

#include <memory>

class TCliModule {
public:
    explicit TCliModule(const TCliUdpOptions &o);
    ~TCliModule();

    // Binds the local addresses (LAN) or opens the port (serial). False, with
    // the reason on standard error, when it cannot.
    bool Open();
    // The module: searched for on the LAN; on the serial port, the single
    // device of the serial transceiver.
    TDevice *SearchDevice();
    // Open() and then SearchDevice(): the module, or null when either failed
    // (the reason is on standard error). The port or the sockets close when
    // this object goes.
    TDevice *OpenAndFind();
    ISend &Trx();
    // The transport's log writer when --verbose was given, else null.
    TRichEditCtrl *Log() const;

private:
    TCliUdpOptions FOpt;
    std::unique_ptr<TCliUdp> FUdp;
    std::unique_ptr<TUartTrx> FUart;
};
