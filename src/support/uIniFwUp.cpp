#include "support/uIniFwUp.h"

#include "support/uGlobals.h"

void TIniFwUp::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    FwUpDevMac = Ini->ReadString(kSection, QStringLiteral("DevMac"), QString());
    FwUpDevIp = Ini->ReadString(kSection, QStringLiteral("DevIp"), QString());
    FwUpLoIp = Ini->ReadString(kSection, QStringLiteral("LoIp"), QString());
    FwUpPath = Ini->ReadString(kSection, QStringLiteral("Path"), QString());
    FwUpChkMac = Ini->ReadBool(kSection, QStringLiteral("ChkMac"), true);
}

void TIniFwUp::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteString(kSection, QStringLiteral("DevMac"), FwUpDevMac);
    Ini->WriteString(kSection, QStringLiteral("DevIp"), FwUpDevIp);
    Ini->WriteString(kSection, QStringLiteral("LoIp"), FwUpLoIp);
    Ini->WriteString(kSection, QStringLiteral("Path"), FwUpPath);
    Ini->WriteBool(kSection, QStringLiteral("ChkMac"), FwUpChkMac);
}

bool TIniFwUp::LoadFromFile(const QString &FileName)
{
    const TIniFile ini(FileName);
    LoadSettings(&ini);
    return ini.LoadError().isEmpty();
}

void TIniFwUp::SaveToFile(const QString &FileName) const
{
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}

TIniFwUp &IniFwUp()
{
    static TIniFwUp instance;
    return instance;
}
