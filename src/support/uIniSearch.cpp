#include "support/uIniSearch.h"

#include "support/uGlobals.h"

void TIniSearch::LoadSettings(const TIniFile *Ini)
{
    if (!Ini)
        return;
    SearchWord = Ini->ReadString(kSection, QStringLiteral("Word"), gsDefSearchWord);
    SearchPort = Ini->ReadInteger(kSection, QStringLiteral("Port"), gwDefSearchPort);
}

void TIniSearch::SaveSettings(TIniFile *Ini) const
{
    if (!Ini)
        return;
    Ini->WriteString(kSection, QStringLiteral("Word"), SearchWord);
    Ini->WriteInteger(kSection, QStringLiteral("Port"), SearchPort);
}

bool TIniSearch::LoadFromFile(const QString &FileName)
{
    const TIniFile ini(FileName);
    LoadSettings(&ini);
    return ini.LoadError().isEmpty();
}

void TIniSearch::SaveToFile(const QString &FileName) const
{
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}

TIniSearch &IniSearch()
{
    static TIniSearch instance;
    return instance;
}
