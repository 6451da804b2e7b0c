#pragma once
// Section "AT" of the settings file: exchange timing, resends, log switches.

#include "support/uIniTable.h"

#include <QString>

#include <span>

class TIniOpt : public TIniSection<TIniOpt> {
public:
    int ATUartSendIntervalMs = 1200;
    int ATUdpSendIntervalMs = 1000;
    int ATMaxReSendNum = 3;
    // Read from the file but never written; see uParseImpl.h for what it would select.
    bool ATWaitModuleRespond = true;
    bool ATShowStream = true;

    // The keys of section "AT", in the order they are written.
    static std::span<const TrIniItem<TIniOpt>> Items();

    static inline const QString kSection = QStringLiteral("AT");
};

// The process-wide instance.
TIniOpt &IniOpt();
