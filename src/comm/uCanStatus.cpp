/*
 * Reads a CAN gateway's 8-byte status frames and describes their item codes. GetCanStatus checks
 * the markers and assembles the value. CanStatusFrames cuts raw bytes into frames, turning each
 * frame into hex text for the parser, and accepts the datagram only if every frame is valid. The
 * kItems table supplies each code's kind, caption key and the ordered code list.
 */
#include "comm/uCanStatus.h"

#include "i18n/uLanguageRes.h"
#include "support/uPublic.h"

namespace {
constexpr uint8_t kHead0 = 0xAA;
constexpr uint8_t kHead1 = 0x00;
constexpr uint8_t kTail = 0x55;

struct TrCanItem {
    uint8_t code;
    TCanItemKind kind;
};

// 0x09 and 0x0A are counters the gateway may send but no caption names.
constexpr TrCanItem kItems[] = {
    {0x00, TCanItemKind::Buffer},  {0x01, TCanItemKind::Buffer},  {0x02, TCanItemKind::Buffer},
    {0x03, TCanItemKind::Buffer},  {0x04, TCanItemKind::Counter}, {0x09, TCanItemKind::Counter},
    {0x0A, TCanItemKind::Counter}, {0x0B, TCanItemKind::Counter}, {0x0C, TCanItemKind::Counter},
    {0x0D, TCanItemKind::Counter}, {0x0E, TCanItemKind::Counter}, {0x10, TCanItemKind::Link},
    {0x11, TCanItemKind::Link},    {0x12, TCanItemKind::Link},    {0x13, TCanItemKind::Link},
    {0x20, TCanItemKind::Buffer},  {0x21, TCanItemKind::Buffer},  {0x22, TCanItemKind::Counter},
    {0x25, TCanItemKind::Counter}, {0x26, TCanItemKind::Counter}, {0x27, TCanItemKind::Link},
    {0x28, TCanItemKind::Link},
};
}

TrCanStatus TCanStatusParse::GetCanStatus(const QString &AsText)
{
    TrCanStatus res;
    // Any error from hex conversion passes to the caller. A text with the wrong number of bytes,
    // or with wrong markers, returns the default result, whose bValid is false.
    const QByteArray b = HexStrToBytes(AsText);
    if (b.size() != kCanFrameBytes)
        return res;
    auto at = [&b](int i) { return static_cast<uint8_t>(b.at(i)); };
    if (at(0) != kHead0 || at(1) != kHead1 || at(7) != kTail)
        return res;
    res.bValid = true;
    res.CanCmd = at(2);
    // Bytes 3 to 6 are big-endian, so AA 00 0B 00 00 04 D2 55 gives code 0x0B and value 1234.
    res.CanValue = (uint32_t(at(3)) << 24) | (uint32_t(at(4)) << 16) | (uint32_t(at(5)) << 8) | uint32_t(at(6));
    return res;
}

QList<TrCanStatus> CanStatusFrames(IParseCan &AParse, const QByteArray &AData)
{
    QList<TrCanStatus> frames;
    if (AData.isEmpty() || AData.size() % kCanFrameBytes != 0)
        return frames;
    for (qsizetype at = 0; at < AData.size(); at += kCanFrameBytes) {
        const TrCanStatus s = AParse.GetCanStatus(BytesToHexStr(AData.mid(at, kCanFrameBytes), QString()));
        // A single bad frame rejects the whole datagram, so a reply that happens to be a multiple
        // of 8 bytes is not taken for status.
        if (!s.bValid)
            return {};
        frames << s;
    }
    return frames;
}

TCanItemKind CanItemKind(uint8_t ACode)
{
    // Linear search over a table of about twenty entries. Any code not in the table is Unknown.
    for (const TrCanItem &i : kItems)
        if (i.code == ACode)
            return i.kind;
    return TCanItemKind::Unknown;
}

QString CanCodeText(uint8_t ACode)
{
    return QStringLiteral("%1").arg(ACode, 2, 16, QLatin1Char('0')).toUpper();
}

QString CanItemCaption(uint8_t ACode)
{
    if (CanItemKind(ACode) == TCanItemKind::Unknown)
        return QString();
    if (ACode == 0x09 || ACode == 0x0A)
        return CanCodeText(ACode);
    // The resource key is the prefix plus the two-digit code, for example "resCptcxdtw_0B".
    const QString res = QStringLiteral("resCptcxdtw_") + CanCodeText(ACode);
    // The resources keep a trailing blank on some captions; a caption is shown
    // and printed without it.
    return GetResStr(res).trimmed();
}

const QList<uint8_t> &CanItemCodes()
{
    // Built once on first use, in table order, which is ascending code order.
    static const QList<uint8_t> codes = [] {
        QList<uint8_t> c;
        for (const TrCanItem &i : kItems)
            c << i.code;
        return c;
    }();
    return codes;
}

QString CanStatusLogText(const QList<TrCanStatus> &AFrames)
{
    QStringList parts;
    for (const TrCanStatus &s : AFrames)
        parts << QStringLiteral("%1=%2").arg(CanCodeText(s.CanCmd), QString::number(s.CanValue));
    return QStringLiteral("CAN status: ") + parts.join(QStringLiteral(", "));
}
