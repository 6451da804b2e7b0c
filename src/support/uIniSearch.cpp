/*
 * Binds the Search section's two keys, Word and Port, to TIniSearch's fields with their
 * compiled-in defaults, and hands out one instance shared by the whole process.
 */
#include "support/uIniSearch.h"

#include "support/uGlobals.h"

namespace {

const TrIniItem<TIniSearch> kItems[] = {
    {TIniSearch::kSection, "Word", &TIniSearch::SearchWord, [] { return QVariant(gsDefSearchWord); }},
    {TIniSearch::kSection, "Port", &TIniSearch::SearchPort, [] { return QVariant(int(gwDefSearchPort)); }},
};

} // namespace

std::span<const TrIniItem<TIniSearch>> TIniSearch::Items()
{
    return kItems;
}

TIniSearch &IniSearch()
{
    static TIniSearch instance;
    return instance;
}
