#pragma once
// Section "FwUp" of the settings file: the values the firmware upgrade last used.

#include "support/uIniFile.h"

#include <QString>

class TIniFwUp {
public:
    QString FwUpDevMac;
    QString FwUpDevIp;
    QString FwUpLoIp;
    QString FwUpPath;
    // Ticked: the module's MAC is not verified.
    bool FwUpChkMac = true;

    // Section "FwUp". Null Ini: nothing happens.
    void LoadSettings(const TIniFile *Ini);
    void SaveSettings(TIniFile *Ini) const;
    // Missing file or section: defaults. Returns false when the file exists
    // but cannot be read (the defaults are then in place).
    bool LoadFromFile(const QString &FileName);
    // Throws EInOutError when the file cannot be written.
    void SaveToFile(const QString &FileName) const;

    static inline const QString kSection = QStringLiteral("FwUp");
};

// The process-wide instance.
TIniFwUp &IniFwUp();
