#pragma once
// Section "Search" of the settings file: the network search word and port.

#include "support/uGlobals.h"
#include "support/uIniFile.h"

#include <QString>

class TIniSearch {
public:
    QString SearchWord = gsDefSearchWord;
    int SearchPort = gwDefSearchPort;

    // Section "Search". Null Ini: nothing happens.
    void LoadSettings(const TIniFile *Ini);
    void SaveSettings(TIniFile *Ini) const;
    // Missing file or section: defaults. Returns false when the file exists
    // but cannot be read (the defaults are then in place).
    bool LoadFromFile(const QString &FileName);
    // Throws EInOutError when the file cannot be written.
    void SaveToFile(const QString &FileName) const;

    static inline const QString kSection = QStringLiteral("Search");
};

// The process-wide instance.
TIniSearch &IniSearch();
