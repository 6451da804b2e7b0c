// Hex text to bytes: bad digits raise the conversion error the callers catch,
// never anything else; bytes written as hex read back unchanged.

#include "fuzzinput.h"
#include "support/uErrors.h"
#include "support/uPublic.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzinput::Bytes(data, size);
    try {
        HexStrToBytes(QString::fromLatin1(raw));
    } catch (const EConvertError &) {
        // the documented answer to text that is not hex
    }
    if (HexStrToBytes(BytesToHexStr(raw, QStringLiteral(" "))) != raw)
        std::abort();
    if (HexStrToBytes(BytesToHexStr(raw, QString())) != raw)
        std::abort();
    return 0;
}
