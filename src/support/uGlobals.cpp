/*
 * Holds the program-wide defaults and loads or saves the four settings sections through one
 * TIniFile. When the file cannot be read, every section still loads from the empty object, so
 * defaults apply.
 */
#include "support/uGlobals.h"

#include "support/uIniFile.h"
#include "support/uIniFwUp.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uIniSys.h"

std::atomic<bool> gbShowStream{true};
std::atomic<bool> gbWaitModuleRespond{true};
std::atomic<bool> gbDebug{false};
int giSendIntervalMs = 1000;
// Ten characters, lower case; ".test" is reserved and names no one.
const QString gsDefSearchWord = QStringLiteral("zerva.test");
const uint16_t gwDefSearchPort = 48899;
QString gsCompanyShortName = QStringLiteral("Zerva");
QString gsProductName = QStringLiteral("MIRDO");

bool LoadAllSettings(const QString &FileName, QString *AsError)
{
    const TIniFile ini(FileName);
    IniOpt().LoadSettings(&ini);
    IniFwUp().LoadSettings(&ini);
    IniSearch().LoadSettings(&ini);
    IniSys().LoadSettings(&ini);
    if (AsError && !ini.LoadError().isEmpty())
        *AsError = QStringLiteral("Settings file %1 not read: %2; the defaults are used and the file is left as it is")
                       .arg(FileName, ini.LoadError());
    // Saving goes through UpdateFile, which throws EInOutError when the write fails or the file
    // was unreadable.
    return ini.LoadError().isEmpty();
}

void SaveAllSettings(const QString &FileName)
{
    TIniFile ini(FileName);
    IniSys().SaveSettings(&ini);
    IniSearch().SaveSettings(&ini);
    IniFwUp().SaveSettings(&ini);
    IniOpt().SaveSettings(&ini);
    ini.UpdateFile();
}
