/*
 * Maps the System section's single Locale key to TIniSys::SystemLocale, defaulting to -1, and
 * hands out one process-wide instance built on first use.
 */
#include "support/uIniSys.h"

#include "support/uGlobals.h"

namespace {

const TrIniItem<TIniSys> kItems[] = {
    {TIniSys::kSection, "Locale", &TIniSys::SystemLocale, [] { return QVariant(-1); }},
};

} // namespace

std::span<const TrIniItem<TIniSys>> TIniSys::Items()
{
    return kItems;
}

TIniSys &IniSys()
{
    static TIniSys instance;
    return instance;
}
