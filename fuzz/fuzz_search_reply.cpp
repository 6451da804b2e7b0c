// A datagram from an unknown sender during a search: anyone on the LAN may
// send one. Decoded as the UDP transport decodes it, then handed to the
// search face of the reply parser; whatever it lists must be a real entry.

#include "comm/uParseImpl.h"
#include "comm/uUdpSvr.h"
#include "fuzzinput.h"
#include "support/uGlobals.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = UdpAsciiDecode(fuzzinput::Bytes(data, size));
    TMultiOrderParse::SplitSearchFields(text);
    TMultiOrderParse parser(gsDefSearchWord);
    TDevices devs;
    TrBinding binding{QStringLiteral("127.0.0.1"), 48899, QStringLiteral("127.0.0.2"), 48899, 0};
    TDevice *dev = parser.AddNewDev(devs, text, binding);
    if (dev && !devs.Contains(dev))
        std::abort();
    if (!dev && devs.Count() != 0)
        std::abort();
    return 0;
}
