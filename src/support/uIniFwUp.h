#pragma once
// Section "FwUp" of the settings file: the values the firmware upgrade last used.

#include "support/uIniTable.h"

#include <QString>

#include <span>

class TIniFwUp : public TIniSection<TIniFwUp> {
public:
    QString FwUpDevMac;
    QString FwUpDevIp;
    QString FwUpLoIp;
    QString FwUpPath;
    // Ticked: the module's MAC is not verified.
    bool FwUpChkMac = true;

    // The keys of section "FwUp", in the order they are written.
    static std::span<const TrIniItem<TIniFwUp>> Items();

    static inline const QString kSection = QStringLiteral("FwUp");
};

// The process-wide instance.
TIniFwUp &IniFwUp();
