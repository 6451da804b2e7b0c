// The comma text of parameters: splitting must never crash, and whatever a
// list of values is, joining it and splitting it again gives the same list
// (a value the module stores must come back as it was written).

#include "fuzzinput.h"
#include "model/uParam.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzzinput::Bytes(data, size));
    const QStringList parts = CommaTextSplit(text);
    CommaTextItems(text);
    const QString joined = CommaTextJoin(parts);
    if (CommaTextSplit(joined) != parts)
        std::abort();
    return 0;
}
