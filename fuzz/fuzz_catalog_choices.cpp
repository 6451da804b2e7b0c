// The choices a catalog row offers in its editor, from the row's option text
// (a catalog may come from anyone): the combo and radio readers and the row
// name rule.

#include "catalog/uCatalogRules.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t pick = fuzzinput::TakeByte(data, size);
    const QString text = QString::fromUtf8(fuzzinput::Bytes(data, size));
    ComboItemsOf(text);
    RadioItemsOf(text);
    ParamChoices(static_cast<TCellEditor>(pick % 4), text);
    IsValidRowName(text);
    return 0;
}
