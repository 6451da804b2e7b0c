// Language.ini is edited by hand and passed between machines: any bytes load
// (sections that are no locale are skipped), and what loaded saves and loads
// back to the same languages, dictionaries and custom strings, with no warning.

#include "fuzzinput.h"
#include "i18n/uLangFile.h"

#include <cstdlib>

namespace {

bool SameDict(const TLangDict &a, const TLangDict &b)
{
    const auto ea = a.Entries(), eb = b.Entries();
    if (ea.size() != eb.size())
        return false;
    for (qsizetype i = 0; i < ea.size(); ++i)
        if (ea[i].sKey != eb[i].sKey || ea[i].sValue != eb[i].sValue)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TrLangFile first = LangFileParse(fuzzinput::Bytes(data, size));
    for (const TLanguage &l : first.Languages)
        if (l.iLocale <= 0)
            std::abort();
    const TrLangFile again = LangFileParse(LangFileFormat(first));
    if (!again.Warnings.isEmpty() || again.Languages.size() != first.Languages.size()
        || !SameDict(again.Custom, first.Custom))
        std::abort();
    for (qsizetype i = 0; i < first.Languages.size(); ++i)
        if (again.Languages[i].iLocale != first.Languages[i].iLocale
            || !SameDict(again.Languages[i].Dict, first.Languages[i].Dict))
            std::abort();
    return 0;
}
