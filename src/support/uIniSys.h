#pragma once
// Section "System" of the settings file: the interface language.

#include "support/uIniTable.h"

#include <QString>

#include <span>

class TIniSys : public TIniSection<TIniSys> {
public:
    // A locale id; -1: the system language; 0: the built-in English texts.
    int SystemLocale = -1;

    // The keys of section "System", in the order they are written.
    static std::span<const TrIniItem<TIniSys>> Items();

    static inline const QString kSection = QStringLiteral("System");
};

// The process-wide instance.
TIniSys &IniSys();
