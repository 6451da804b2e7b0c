// CAN status frames: a datagram from a gateway (or from anyone at its
// address) cut into frames, and one frame as hex text. Non-hex text raises
// the conversion error the callers catch, nothing else; every frame a
// datagram yields is a valid one.

#include "comm/uCanStatus.h"
#include "fuzzinput.h"
#include "support/uErrors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzinput::Bytes(data, size);
    TCanStatusParse parse;
    const QList<TrCanStatus> frames = CanStatusFrames(parse, raw);
    if (!frames.isEmpty() && frames.size() * kCanFrameBytes != raw.size())
        std::abort();
    for (const TrCanStatus &f : frames) {
        if (!f.bValid)
            std::abort();
        CanItemKind(f.CanCmd);
        CanItemCaption(f.CanCmd);
    }
    CanStatusLogText(frames);
    try {
        parse.GetCanStatus(QString::fromLatin1(raw));
    } catch (const EConvertError &) {
        // the documented answer to text that is not hex
    }
    return 0;
}
