/*
 * TCliModule lets a verb talk to one module the same way over UDP or over a serial port. The
 * constructor creates the UDP helper unless serial was requested, and Open creates the serial
 * transceiver otherwise. Every later method forwards to whichever of the two transports exists.
 */
#include "climodule.h"

#include "serialopts.h"

TCliModule::TCliModule(const TCliUdpOptions &o) : FOpt(o)
{
    if (!o.Serial.bRequested)
        FUdp = std::make_unique<TCliUdp>(o);
}

TCliModule::~TCliModule()
{
    // Deactivating the serial transceiver on destruction closes the port; the UDP helper is
    // released by its unique_ptr.
    if (FUart && FUart->GetIsActive())
        FUart->SetIsActive(false);
}

bool TCliModule::Open()
{
    if (FUdp)
        return FUdp->Open();
    FUart = CliSerialOpen(FOpt.Serial, FOpt.bVerbose);
    if (!FUart)
        return false;
    // The queue interval and resend count from the options are applied here only on the serial
    // path.
    FUart->SetQueueParams(static_cast<unsigned>(FOpt.iIntervalMs), FOpt.iResend);
    return true;
}

TDevice *TCliModule::SearchDevice()
{
    if (FUdp)
        return FUdp->SearchDevice();
    return FUart ? FUart->GetCurrentDev() : nullptr;
}

TDevice *TCliModule::OpenAndFind()
{
    return Open() ? SearchDevice() : nullptr;
}

ISend &TCliModule::Trx()
{
    if (FUdp)
        return FUdp->Trx();
    return *FUart;
}

TRichEditCtrl *TCliModule::Log() const
{
    if (FUdp)
        return FUdp->Log();
    // On serial the log is given only when verbose is set; without an open port the result is
    // null.
    return FUart && FOpt.bVerbose ? FUart->Comm()->LogCtrl() : nullptr;
}
