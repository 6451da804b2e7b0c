// Script files a user brings from another machine: any bytes give 24 rows or
// an error naming the line, and rows that were read save and read back the
// same (a script must survive being saved).

#include "fuzzinput.h"
#include "support/uScriptFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TrScriptParse parsed = ScriptParse(fuzzinput::Bytes(data, size));
    if (parsed.Rows.size() != kScriptRowCount)
        std::abort();
    if (!parsed.bOk && parsed.iLine < 1)
        std::abort(); // an error names its line
    if (ScriptRowWithBar(parsed.Rows) >= 0)
        return 0; // cannot be saved, and Save says so
    const TrScriptParse again = ScriptParse(ScriptFormat(parsed.Rows));
    if (!again.bOk || again.Rows != parsed.Rows)
        std::abort();
    return 0;
}
