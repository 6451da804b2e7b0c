// Datagrams on port 69 and on a transfer's port: requests with options, ACKs
// and ERRORs. The first byte picks which reader sees the rest; a request's
// options then go through the negotiation, and the OACK we would send must
// read back as the options granted.

#include "fuzzinput.h"
#include "fwup/uTftpPacket.h"

#include <cstdlib>

static void CheckNegotiation(const TTftpRequest &req)
{
    const TTftpOptions granted = TftpNegotiate(req, cTftpMaxBlkSize, 64, 1 << 20);
    if (granted.blksize && (*granted.blksize < cTftpMinBlkSize || *granted.blksize > cTftpMaxBlkSize))
        std::abort();
    if (granted.timeoutS && (*granted.timeoutS < cTftpMinTimeoutS || *granted.timeoutS > cTftpMaxTimeoutS))
        std::abort();
    if (granted.windowsize && (*granted.windowsize < 1 || *granted.windowsize > 64))
        std::abort();
    if (!granted.Any())
        return;
    QList<QPair<QString, QString>> back;
    if (!TftpParseOack(TftpBuildOack(granted), back))
        std::abort();
    int expected = 0;
    expected += granted.blksize ? 1 : 0;
    expected += granted.tsize ? 1 : 0;
    expected += granted.timeoutS ? 1 : 0;
    expected += granted.windowsize ? 1 : 0;
    if (back.size() != expected)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t pick = fuzzinput::TakeByte(data, size);
    const QByteArray pkt = fuzzinput::Bytes(data, size);
    TftpOpcodeOf(pkt);
    switch (pick % 4) {
    case 0: {
        TTftpRequest req;
        if (TftpParseRequest(pkt, req)) {
            if (req.sFileName.isEmpty())
                std::abort();
            CheckNegotiation(req);
        }
        break;
    }
    case 1: {
        quint16 block = 0;
        if (TftpParseAck(pkt, block) && TftpBuildAck(block) != pkt)
            std::abort();
        break;
    }
    case 2: {
        quint16 code = 0;
        QString msg;
        TftpParseError(pkt, code, msg);
        break;
    }
    default: {
        quint16 block = 0;
        QByteArray payload;
        if (TftpParseData(pkt, block, payload) && TftpBuildData(block, payload) != pkt)
            std::abort();
        QList<QPair<QString, QString>> options;
        TftpParseOack(pkt, options);
        break;
    }
    }
    return 0;
}
