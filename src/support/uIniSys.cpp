#include "support/uIniSys.h"

#include "support/uGlobals.h"

void TIniSys::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    SystemLocale = Ini->ReadInteger(kSection, QStringLiteral("Locale"), -1);
}

void TIniSys::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteInteger(kSection, QStringLiteral("Locale"), SystemLocale);
}

bool TIniSys::LoadFromFile(const QString &FileName)
{
    const TIniFile ini(FileName);
    LoadSettings(&ini);
    return ini.LoadError().isEmpty();
}

void TIniSys::SaveToFile(const QString &FileName) const
{
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}

TIniSys &IniSys()
{
    static TIniSys instance;
    return instance;
}
