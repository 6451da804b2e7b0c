#include "support/uIniOpt.h"

#include "support/uGlobals.h"

namespace {

const TrIniItem<TIniOpt> kItems[] = {
    {TIniOpt::kSection, "ATUartSendIntervalMs", &TIniOpt::ATUartSendIntervalMs, [] { return QVariant(1200); }},
    {TIniOpt::kSection, "ATUdpSendIntervalMs", &TIniOpt::ATUdpSendIntervalMs, [] { return QVariant(1000); }},
    {TIniOpt::kSection, "ATMaxReSendNum", &TIniOpt::ATMaxReSendNum, [] { return QVariant(3); }},
    // Read for what a hand-edited file says, never written: the key is left
    // as it was found (see uParseImpl.h for what it would select).
    {TIniOpt::kSection, "WaitModuleRespond", &TIniOpt::ATWaitModuleRespond,
     [] { return QVariant(bool(gbWaitModuleRespond)); }, TIniSave::Never},
    // The log switch as the program ran with it, not as it was read.
    {TIniOpt::kSection, "ShowStream", &TIniOpt::ATShowStream, [] { return QVariant(bool(gbShowStream)); },
     TIniSave::Program, [] { return QVariant(bool(gbShowStream)); }},
};

} // namespace

std::span<const TrIniItem<TIniOpt>> TIniOpt::Items()
{
    return kItems;
}

TIniOpt &IniOpt()
{
    static TIniOpt instance;
    return instance;
}
