/*
 * Maps Windows locale ids to Qt languages and territories and to code pages through one fixed
 * table, searched front to back. LocaleCodePage and CodePageEncoding together give the decoder
 * name that the Language.ini reader falls back to. LocaleDisplayName and QLocaleOfId build a
 * QLocale from a table entry, while LocaleIdOf goes the other way, from a QLocale to an id. Table
 * order matters only to LocaleIdOf, which takes the first entry of a language when the country
 * does not match.
 */
#include "i18n/uLocaleIds.h"

#include <span>

namespace {

struct TrLocaleId {
    int iId;
    QLocale::Language Language;
    QLocale::Territory Territory;
    int iCodePage;
};

// The first entry of a language is the one chosen for a system locale whose
// country is not listed.
const TrLocaleId kLocaleIds[] = {
    {1025, QLocale::Arabic, QLocale::SaudiArabia, 1256},
    {1026, QLocale::Bulgarian, QLocale::Bulgaria, 1251},
    {1027, QLocale::Catalan, QLocale::Spain, 1252},
    {2052, QLocale::Chinese, QLocale::China, 936},
    {1028, QLocale::Chinese, QLocale::Taiwan, 950},
    {3076, QLocale::Chinese, QLocale::HongKong, 950},
    {4100, QLocale::Chinese, QLocale::Singapore, 936},
    {5124, QLocale::Chinese, QLocale::Macao, 950},
    {1029, QLocale::Czech, QLocale::CzechRepublic, 1250},
    {1030, QLocale::Danish, QLocale::Denmark, 1252},
    {1031, QLocale::German, QLocale::Germany, 1252},
    {3079, QLocale::German, QLocale::Austria, 1252},
    {2055, QLocale::German, QLocale::Switzerland, 1252},
    {1032, QLocale::Greek, QLocale::Greece, 1253},
    {1033, QLocale::English, QLocale::UnitedStates, 1252},
    {2057, QLocale::English, QLocale::UnitedKingdom, 1252},
    {3081, QLocale::English, QLocale::Australia, 1252},
    {4105, QLocale::English, QLocale::Canada, 1252},
    {3082, QLocale::Spanish, QLocale::Spain, 1252},
    {2058, QLocale::Spanish, QLocale::Mexico, 1252},
    {1035, QLocale::Finnish, QLocale::Finland, 1252},
    {1036, QLocale::French, QLocale::France, 1252},
    {2060, QLocale::French, QLocale::Belgium, 1252},
    {3084, QLocale::French, QLocale::Canada, 1252},
    {4108, QLocale::French, QLocale::Switzerland, 1252},
    {1037, QLocale::Hebrew, QLocale::Israel, 1255},
    {1038, QLocale::Hungarian, QLocale::Hungary, 1250},
    {1040, QLocale::Italian, QLocale::Italy, 1252},
    {1041, QLocale::Japanese, QLocale::Japan, 932},
    {1042, QLocale::Korean, QLocale::SouthKorea, 949},
    {1043, QLocale::Dutch, QLocale::Netherlands, 1252},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway, 1252},
    {1045, QLocale::Polish, QLocale::Poland, 1250},
    {1046, QLocale::Portuguese, QLocale::Brazil, 1252},
    {2070, QLocale::Portuguese, QLocale::Portugal, 1252},
    {1048, QLocale::Romanian, QLocale::Romania, 1250},
    {1049, QLocale::Russian, QLocale::Russia, 1251},
    {1050, QLocale::Croatian, QLocale::Croatia, 1250},
    {1051, QLocale::Slovak, QLocale::Slovakia, 1250},
    {1053, QLocale::Swedish, QLocale::Sweden, 1252},
    {1054, QLocale::Thai, QLocale::Thailand, 874},
    {1055, QLocale::Turkish, QLocale::Turkey, 1254},
    {1057, QLocale::Indonesian, QLocale::Indonesia, 1252},
    {1058, QLocale::Ukrainian, QLocale::Ukraine, 1251},
    {1060, QLocale::Slovenian, QLocale::Slovenia, 1250},
    {1061, QLocale::Estonian, QLocale::Estonia, 1257},
    {1062, QLocale::Latvian, QLocale::Latvia, 1257},
    {1063, QLocale::Lithuanian, QLocale::Lithuania, 1257},
    {1066, QLocale::Vietnamese, QLocale::Vietnam, 1258},
};

// This is a linear scan where the first entry with the id wins. An unlisted id gives null, and
// each caller turns that into its own default.
const TrLocaleId *Find(int AiLocale)
{
    for (const TrLocaleId &e : kLocaleIds)
        if (e.iId == AiLocale)
            return &e;
    return nullptr;
}

} // namespace

int LocaleCodePage(int AiLocale)
{
    const TrLocaleId *e = Find(AiLocale);
    return e ? e->iCodePage : 0;
}

QByteArray CodePageEncoding(int AiCodePage)
{
    // Code pages with their own encoding names are listed here. Every other non-zero page becomes
    // "windows-" followed by the number, so 1251 gives windows-1251. 0, the answer for an unlisted
    // locale, gives an empty name, which makes DecodeSection skip the code page.
    switch (AiCodePage) {
    case 936:
        return "GBK";
    case 950:
        return "Big5";
    case 932:
        return "Shift_JIS";
    case 949:
        return "windows-949";
    case 874:
        return "windows-874";
    case 0:
        return {};
    default:
        return "windows-" + QByteArray::number(AiCodePage);
    }
}

QString LocaleDisplayName(int AiLocale)
{
    const TrLocaleId *e = Find(AiLocale);
    if (!e)
        return QStringLiteral("Locale %1").arg(AiLocale);
    const QLocale l(e->Language, e->Territory);
    // Falls back to Qt's English names when the locale has no native name.
    QString lang = l.nativeLanguageName();
    if (lang.isEmpty())
        lang = QLocale::languageToString(e->Language);
    // Only the first letter is upper-cased, for native names written in lower case.
    if (!lang.isEmpty())
        lang[0] = lang[0].toUpper();
    QString land = l.nativeTerritoryName();
    if (land.isEmpty())
        land = QLocale::territoryToString(e->Territory);
    return QStringLiteral("%1 (%2)").arg(lang, land);
}

int LocaleIdOf(const QLocale &ALocale)
{
    // Example: English in Ireland is not listed, so the loop remembers 1033, the first English
    // entry, and returns it; English in the United Kingdom returns 2057 at once. Only language and
    // territory are compared.
    int first = 0;
    for (const TrLocaleId &e : kLocaleIds) {
        if (e.Language != ALocale.language())
            continue;
        if (e.Territory == ALocale.territory())
            return e.iId;
        if (!first)
            first = e.iId;
    }
    return first;
}

QLocale QLocaleOfId(int AiLocale)
{
    const TrLocaleId *e = Find(AiLocale);
    // An unknown id gives the C locale.
    return e ? QLocale(e->Language, e->Territory) : QLocale::c();
}
