/*
 * Converts between raw datagrams and the packed BOOTP record, checks a boot loader's request, and
 * builds the reply and the upgrade-mode command. Received data comes in through FromBytes, and
 * IsBootpRequest pairs it with the header test. BuildBootpReply copies a request and fills its
 * address fields through IpStrToNet, whose result is already in the network byte order the record
 * keeps.
 */
#include "fwup/bootp.h"

#include "support/uPublic.h"

#include <QtEndian>
#include <cstring>

QByteArray TBootpPacket::ToBytes() const
{
    return QByteArray(reinterpret_cast<const char *>(ArrByte()), cBootpPacketSize);
}

bool TBootpPacket::FromBytes(const QByteArray &data, TBootpPacket &pkt)
{
    // The packet is cleared before the size test, so a rejected datagram leaves pkt all zero
    // rather than holding an earlier packet's fields.
    std::memset(pkt.ArrByte(), 0, cBootpPacketSize);
    if (data.size() != cBootpPacketSize)
        return false;
    std::memcpy(pkt.ArrByte(), data.constData(), cBootpPacketSize);
    return true;
}

bool TBootpPacket::IsValidRequest() const
{
    return ucOp == cBootpOpRequest && ucHType == cBootpHTypeEthernet && ucHLen == cBootpHLenEthernet
        && ucHops == 0 && usFlags == 0;
}

QString TBootpPacket::MacText() const
{
    return BytesToHexStr(reinterpret_cast<const char *>(pucCHAddr), 6, QString());
}

QByteArray TBootpPacket::FwTag() const
{
    return QByteArray(pcSName, cFwTagSize);
}

bool IsBootpRequest(const QByteArray &data)
{
    TBootpPacket pkt;
    return TBootpPacket::FromBytes(data, pkt) && pkt.IsValidRequest();
}

quint32 IpStrToNet(const QString &ip)
{
    if (!IsIpStr(ip))
        return 0;
    const QStringList parts = SplitStr(ip, QLatin1Char('.'));
    quint32 host = 0;
    for (const QString &p : parts)
        host = (host << 8) | static_cast<quint32>(p.toInt());
    return qToBigEndian(host);
}

QString NetToIpStr(quint32 net)
{
    const quint32 host = qFromBigEndian(net);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(host >> 24).arg((host >> 16) & 0xFF).arg((host >> 8) & 0xFF).arg(host & 0xFF);
}

TBootpPacket BuildBootpReply(const TBootpPacket &request, const QString &devIp, const QString &svrIp)
{
    // Starting from a copy keeps the transaction id, hardware address and name fields exactly as
    // the loader sent them.
    TBootpPacket reply = request;
    reply.ucOp = cBootpOpReply;
    reply.ulCIAddr = IpStrToNet(devIp);
    reply.ulYIAddr = IpStrToNet(devIp);
    reply.ulSIAddr = IpStrToNet(svrIp);
    return reply;
}

QByteArray BuildUpModeCmd(const QString &mac)
{
    if (!IsMacStr(mac))
        return {};
    const QByteArray macBytes = HexStrToBytes(mac);
    // Six bytes of 0xAA, then four copies of the 6-byte MAC: 6 + 24 = 30 bytes, matching
    // cUpModeCmdSize.
    QByteArray cmd(6, char(0xAA));
    for (int i = 0; i < 4; ++i)
        cmd += macBytes;
    return cmd;
}
