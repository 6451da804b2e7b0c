#pragma once
// Status frames of a CAN gateway. A gateway reports its buffers, packet
// counters and socket links as fixed 8-byte frames:
//
//   AA 00 <code> <value, 4 bytes, most significant first> 55
//
// TCanStatusParse reads one frame given as hexadecimal text (pure: no state,
// so anything may feed it text, a fuzzer included). CanStatusFrames cuts a
// received datagram into frames; the UDP transceiver uses it to tell a status
// datagram from reply text. The item table says what each code is: its kind
// (how a view shows the value) and its caption.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

struct TrCanStatus {
    bool bValid = false;
    uint8_t CanCmd = 0;
    uint32_t CanValue = 0;
};

class IParseCan {
public:
    virtual ~IParseCan() = default;
    // One frame as hexadecimal text (blanks allowed). Wrong length or marker
    // bytes give bValid false; a pair that is not hexadecimal throws
    // EConvertError to the caller.
    virtual TrCanStatus GetCanStatus(const QString &AsText) = 0;
};

class TCanStatusParse final : public IParseCan {
public:
    TrCanStatus GetCanStatus(const QString &AsText) override;
};

inline constexpr int kCanFrameBytes = 8;

// Every frame of a datagram that is nothing but whole status frames (one or
// more, back to back); empty for any other datagram, so that it takes the
// reply path unchanged.
QList<TrCanStatus> CanStatusFrames(IParseCan &AParse, const QByteArray &AData);

// What an item code reports.
enum class TCanItemKind {
    Unknown, // not a code a gateway sends
    Buffer,  // any report means the buffer overflowed
    Counter, // an unsigned count
    Link,    // 1: the socket is connected; anything else: not
};

TCanItemKind CanItemKind(uint8_t ACode);
// The item's caption in the current language ("09" and "0A" for the two
// codes without one); empty for an unknown code.
QString CanItemCaption(uint8_t ACode);
// The code as two upper-case hexadecimal digits ("0B").
QString CanCodeText(uint8_t ACode);
// Every known code, in code order.
const QList<uint8_t> &CanItemCodes();
// One status datagram as a log line: "CAN status: 10=1, 0B=1234".
QString CanStatusLogText(const QList<TrCanStatus> &AFrames);
