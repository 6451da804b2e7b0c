#pragma once
// Section "System" of the settings file: the interface language.

#include "support/uIniFile.h"

#include <QString>

class TIniSys {
public:
    // A locale id; -1: the system language; 0: the built-in English texts.
    int SystemLocale = -1;

    // Section "System". Null Ini: nothing happens.
    void LoadSettings(const TIniFile *Ini);
    void SaveSettings(TIniFile *Ini) const;
    // Missing file or section: defaults. Returns false when the file exists
    // but cannot be read (the defaults are then in place).
    bool LoadFromFile(const QString &FileName);
    // Throws EInOutError when the file cannot be written.
    void SaveToFile(const QString &FileName) const;

    static inline const QString kSection = QStringLiteral("System");
};

// The process-wide instance.
TIniSys &IniSys();
