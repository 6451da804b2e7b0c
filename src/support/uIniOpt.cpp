#include "support/uIniOpt.h"

#include "support/uGlobals.h"

void TIniOpt::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    ATUartSendIntervalMs = Ini->ReadInteger(kSection, QStringLiteral("ATUartSendIntervalMs"), 1200);
    ATUdpSendIntervalMs = Ini->ReadInteger(kSection, QStringLiteral("ATUdpSendIntervalMs"), 1000);
    ATMaxReSendNum = Ini->ReadInteger(kSection, QStringLiteral("ATMaxReSendNum"), 3);
    ATWaitModuleRespond = Ini->ReadBool(kSection, QStringLiteral("WaitModuleRespond"), gbWaitModuleRespond);
    ATShowStream = Ini->ReadBool(kSection, QStringLiteral("ShowStream"), gbShowStream);
}

void TIniOpt::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteInteger(kSection, QStringLiteral("ATUartSendIntervalMs"), ATUartSendIntervalMs);
    Ini->WriteInteger(kSection, QStringLiteral("ATUdpSendIntervalMs"), ATUdpSendIntervalMs);
    Ini->WriteInteger(kSection, QStringLiteral("ATMaxReSendNum"), ATMaxReSendNum);
    // The log switch as the program ran with it, not as it was read.
    Ini->WriteBool(kSection, QStringLiteral("ShowStream"), gbShowStream);
}

bool TIniOpt::LoadFromFile(const QString &FileName)
{
    const TIniFile ini(FileName);
    LoadSettings(&ini);
    return ini.LoadError().isEmpty();
}

void TIniOpt::SaveToFile(const QString &FileName) const
{
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}

TIniOpt &IniOpt()
{
    static TIniOpt instance;
    return instance;
}
