#pragma once
// Section "AT" of the settings file: exchange timing, resends, log switches.

#include "support/uIniFile.h"

#include <QString>

class TIniOpt {
public:
    int ATUartSendIntervalMs = 1200;
    int ATUdpSendIntervalMs = 1000;
    int ATMaxReSendNum = 3;
    // Read from the file but never written; see uParseImpl.h for what it would select.
    bool ATWaitModuleRespond = true;
    bool ATShowStream = true;

    // Section "AT". Null Ini: nothing happens.
    void LoadSettings(const TIniFile *Ini);
    void SaveSettings(TIniFile *Ini) const;
    // Missing file or section: defaults. Returns false when the file exists
    // but cannot be read (the defaults are then in place).
    bool LoadFromFile(const QString &FileName);
    // Throws EInOutError when the file cannot be written.
    void SaveToFile(const QString &FileName) const;

    static inline const QString kSection = QStringLiteral("AT");
};

// The process-wide instance.
TIniOpt &IniOpt();
