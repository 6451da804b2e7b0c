// A datagram on port 67 from anyone on the LAN: the checks and the fields the
// upgrade server reads from a request.

#include "fuzzinput.h"
#include "fwup/bootp.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw = fuzzinput::Bytes(data, size);
    const bool isRequest = IsBootpRequest(raw);
    TBootpPacket pkt;
    const bool read = TBootpPacket::FromBytes(raw, pkt);
    if (isRequest && !read)
        std::abort(); // a request must be readable
    if (read) {
        pkt.IsValidRequest();
        if (pkt.MacText().size() != 12 || pkt.FwTag().size() != cFwTagSize)
            std::abort();
        if (pkt.ToBytes() != raw)
            std::abort(); // the wire image is the datagram, byte for byte
    }
    return 0;
}
