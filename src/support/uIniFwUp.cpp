/*
 * Lists the keys of section "FwUp" with their defaults, and the single instance that
 * LoadAllSettings and SaveAllSettings use.
 */
#include "support/uIniFwUp.h"

#include "support/uGlobals.h"

namespace {

const TrIniItem<TIniFwUp> kItems[] = {
    {TIniFwUp::kSection, "DevMac", &TIniFwUp::FwUpDevMac, [] { return QVariant(QString()); }},
    {TIniFwUp::kSection, "DevIp", &TIniFwUp::FwUpDevIp, [] { return QVariant(QString()); }},
    {TIniFwUp::kSection, "LoIp", &TIniFwUp::FwUpLoIp, [] { return QVariant(QString()); }},
    {TIniFwUp::kSection, "Path", &TIniFwUp::FwUpPath, [] { return QVariant(QString()); }},
    {TIniFwUp::kSection, "ChkMac", &TIniFwUp::FwUpChkMac, [] { return QVariant(true); }},
};

} // namespace

std::span<const TrIniItem<TIniFwUp>> TIniFwUp::Items()
{
    return kItems;
}

TIniFwUp &IniFwUp()
{
    // Constructed on the first call; later calls return the same object.
    static TIniFwUp instance;
    return instance;
}
