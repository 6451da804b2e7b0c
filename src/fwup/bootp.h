#pragma once
// The BOOTP record (RFC 951) as a module's boot loader sends it and as we answer
// it, plus the 30-byte command that puts a module into its upgrade state.
//
// TBootpPacket is the wire image itself: exactly 300 bytes, fields at their
// wire offsets, multi-byte fields kept in network byte order as they travel.
// ArrByte() is the same 300 bytes seen as raw bytes.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

inline constexpr int cBootpPacketSize = 300;
inline constexpr quint8 cBootpOpRequest = 1;
inline constexpr quint8 cBootpOpReply = 2;
inline constexpr quint8 cBootpHTypeEthernet = 1;
inline constexpr quint8 cBootpHLenEthernet = 6;
inline constexpr int cFwTagSize = 4;       // firmware tag in pcSName and at the head of the image
inline constexpr int cUpModeCmdSize = 30;  // 6 x 0xAA, then the MAC four times

#pragma pack(push, 1)
struct TBootpPacket {
    quint8 ucOp;
    quint8 ucHType;
    quint8 ucHLen;
    quint8 ucHops;
    quint32 ulXID;      // network order
    quint16 usSecs;     // network order
    quint16 usFlags;    // network order
    quint32 ulCIAddr;   // network order
    quint32 ulYIAddr;   // network order
    quint32 ulSIAddr;   // network order
    quint32 ulGIAddr;   // network order
    quint8 pucCHAddr[16];
    char pcSName[64];
    char pcFile[128];
    quint8 bootpb1;
    quint8 bootpb2;
    quint8 bootpb3;
    quint8 bootpb4;
    quint8 bootpb5;
    quint8 bootpb6;
    quint32 NiAddr;     // network order
    quint8 PxeUseSet[54];

    unsigned char *ArrByte() { return reinterpret_cast<unsigned char *>(this); }
    const unsigned char *ArrByte() const { return reinterpret_cast<const unsigned char *>(this); }

    // The packet as it goes on the wire (300 bytes).
    QByteArray ToBytes() const;
    // Copies a datagram into a packet. False (packet zeroed) unless it is 300 bytes.
    static bool FromBytes(const QByteArray &data, TBootpPacket &pkt);

    // True for a request a boot loader may send: op 1, Ethernet, 6-byte
    // hardware address, no hops, no flags (the broadcast bit included).
    bool IsValidRequest() const;
    // First 6 bytes of pucCHAddr as 12 upper-case hex digits.
    QString MacText() const;
    // First 4 bytes of pcSName: the module's firmware tag.
    QByteArray FwTag() const;
};
#pragma pack(pop)

static_assert(sizeof(TBootpPacket) == cBootpPacketSize);
static_assert(offsetof(TBootpPacket, ulXID) == 4);
static_assert(offsetof(TBootpPacket, usFlags) == 10);
static_assert(offsetof(TBootpPacket, ulCIAddr) == 12);
static_assert(offsetof(TBootpPacket, ulGIAddr) == 24);
static_assert(offsetof(TBootpPacket, pucCHAddr) == 28);
static_assert(offsetof(TBootpPacket, pcSName) == 44);
static_assert(offsetof(TBootpPacket, pcFile) == 108);
static_assert(offsetof(TBootpPacket, bootpb1) == 236);
static_assert(offsetof(TBootpPacket, NiAddr) == 242);
static_assert(offsetof(TBootpPacket, PxeUseSet) == 246);

// A datagram of port 67 that passes the request checks (size and header).
bool IsBootpRequest(const QByteArray &data);

// The dotted address as a 32-bit value whose memory holds the 4 bytes in
// network order, ready for the packet's address fields; 0 for a bad text.
quint32 IpStrToNet(const QString &ip);
// The reverse: a network-order address field as dotted text.
QString NetToIpStr(quint32 net);

// The reply to a request: a copy with op 2, ulCIAddr and ulYIAddr = the
// module's address, ulSIAddr = our address, every other byte unchanged.
TBootpPacket BuildBootpReply(const TBootpPacket &request, const QString &devIp, const QString &svrIp);

// The upgrade-mode command for a MAC of 12 hex digits; empty for any other text.
QByteArray BuildUpModeCmd(const QString &mac);
