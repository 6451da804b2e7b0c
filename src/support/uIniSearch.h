#pragma once
// Section "Search" of the settings file: the network search word and port.

#include "support/uGlobals.h"
#include "support/uIniTable.h"

#include <QString>

#include <span>

class TIniSearch : public TIniSection<TIniSearch> {
public:
    QString SearchWord = gsDefSearchWord;
    int SearchPort = gwDefSearchPort;

    // The keys of section "Search", in the order they are written.
    static std::span<const TrIniItem<TIniSearch>> Items();

    static inline const QString kSection = QStringLiteral("Search");
};

// The process-wide instance.
TIniSearch &IniSearch();
