/*
 * Builds and parses TFTP packets held in byte arrays, and works out the option answer to a
 * request. Every 16-bit field is written and read high byte first, and every string is Latin-1
 * with a NUL terminator. The parsers check the opcode and shape and return false on a mismatch
 * without trusting lengths. TftpNegotiate turns a parsed request's options and the server's limits
 * into TTftpOptions, which TftpBuildOack then writes out.
 */
#include "fwup/uTftpPacket.h"

#include <QtEndian>

namespace {

// Network byte order: 4 is written as the bytes 00 04.
void PutU16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

// The caller must make sure the bytes at and at+1 exist.
quint16 GetU16(const QByteArray &pkt, int at)
{
    return quint16((quint8(pkt[at]) << 8) | quint8(pkt[at + 1]));
}

// The terminator is always written, so an empty string still takes one byte.
void PutStr(QByteArray &out, const QString &s)
{
    out.append(s.toLatin1());
    out.append('\0');
}

// Splits the NUL-terminated strings from offset `at`. False when the last one
// has no terminator.
bool SplitZStrings(const QByteArray &pkt, int at, QList<QByteArray> &parts)
{
    // From offset 0, "a\0b\0" gives ["a","b"] and true, while "a\0b" gives false; an offset at the
    // end gives true with no parts.
    parts.clear();
    while (at < pkt.size()) {
        const int nul = pkt.indexOf('\0', at);
        if (nul < 0)
            return false;
        parts.append(pkt.mid(at, nul - at));
        at = nul + 1;
    }
    return true;
}

// Bounds are inclusive; text that is not a number, or outside lo..hi, gives nullopt.
std::optional<qint64> ToNumber(const QString &s, qint64 lo, qint64 hi)
{
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return std::nullopt;
    return v;
}

} // namespace

quint16 TftpOpcodeOf(const QByteArray &pkt)
{
    // Packets shorter than two bytes give 0.
    return pkt.size() >= 2 ? GetU16(pkt, 0) : 0;
}

bool TftpParseRequest(const QByteArray &pkt, TTftpRequest &req)
{
    const quint16 op = TftpOpcodeOf(pkt);
    if (op != tftpRrq && op != tftpWrq)
        return false;
    QList<QByteArray> parts;
    // A request needs a non-empty file name and a mode; the mode and option names are lower-cased,
    // but option values are kept as sent.
    if (!SplitZStrings(pkt, 2, parts) || parts.size() < 2 || parts[0].isEmpty())
        return false;
    req = TTftpRequest{};
    req.opcode = TTftpOpcode(op);
    req.sFileName = QString::fromLatin1(parts[0]);
    req.sMode = QString::fromLatin1(parts[1]).toLower();
    // An option without its value is dropped (RFC 2347 pairs them).
    for (int i = 2; i + 1 < parts.size(); i += 2)
        req.options.append({QString::fromLatin1(parts[i]).toLower(), QString::fromLatin1(parts[i + 1])});
    return true;
}

bool TftpParseAck(const QByteArray &pkt, quint16 &block)
{
    // An ACK must be exactly four bytes: opcode and block.
    if (pkt.size() != 4 || TftpOpcodeOf(pkt) != tftpAck)
        return false;
    block = GetU16(pkt, 2);
    return true;
}

bool TftpParseError(const QByteArray &pkt, quint16 &code, QString &msg)
{
    if (pkt.size() < 4 || TftpOpcodeOf(pkt) != tftpError)
        return false;
    code = GetU16(pkt, 2);
    const QByteArray rest = pkt.mid(4);
    // The message ends at the first NUL, or at the packet end when none is present.
    const int nul = rest.indexOf('\0');
    msg = QString::fromLatin1(nul < 0 ? rest : rest.left(nul));
    return true;
}

bool TftpParseData(const QByteArray &pkt, quint16 &block, QByteArray &payload)
{
    if (pkt.size() < 4 || TftpOpcodeOf(pkt) != tftpData)
        return false;
    block = GetU16(pkt, 2);
    // The payload may be empty, as in a final block of zero bytes.
    payload = pkt.mid(4);
    return true;
}

bool TftpParseOack(const QByteArray &pkt, QList<QPair<QString, QString>> &options)
{
    if (TftpOpcodeOf(pkt) != tftpOack)
        return false;
    QList<QByteArray> parts;
    // An odd number of strings fails; an OACK carrying no options yields true and an empty list.
    if (!SplitZStrings(pkt, 2, parts) || parts.size() % 2 != 0)
        return false;
    options.clear();
    for (int i = 0; i + 1 < parts.size(); i += 2)
        options.append({QString::fromLatin1(parts[i]).toLower(), QString::fromLatin1(parts[i + 1])});
    return true;
}

QByteArray TftpBuildRequest(TTftpOpcode op, const QString &fileName, const QString &mode,
                            const QList<QPair<QString, QString>> &options)
{
    QByteArray out;
    PutU16(out, op);
    PutStr(out, fileName);
    PutStr(out, mode);
    for (const auto &o : options) {
        PutStr(out, o.first);
        PutStr(out, o.second);
    }
    return out;
}

QByteArray TftpBuildAck(quint16 block)
{
    QByteArray out;
    PutU16(out, tftpAck);
    PutU16(out, block);
    return out;
}

QByteArray TftpBuildData(quint16 block, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(cTftpHeaderSize + payload.size());
    PutU16(out, tftpData);
    PutU16(out, block);
    out.append(payload);
    return out;
}

QByteArray TftpBuildError(quint16 code, const QString &msg)
{
    QByteArray out;
    PutU16(out, tftpError);
    PutU16(out, code);
    PutStr(out, msg);
    return out;
}

QByteArray TftpBuildOack(const TTftpOptions &opts)
{
    QByteArray out;
    PutU16(out, tftpOack);
    auto put = [&out](const char *name, qint64 v) {
        PutStr(out, QString::fromLatin1(name));
        PutStr(out, QString::number(v));
    };
    // Only negotiated options are written, always in the order blksize, tsize, timeout,
    // windowsize.
    if (opts.blksize)
        put("blksize", *opts.blksize);
    if (opts.tsize)
        put("tsize", *opts.tsize);
    if (opts.timeoutS)
        put("timeout", *opts.timeoutS);
    if (opts.windowsize)
        put("windowsize", *opts.windowsize);
    return out;
}

// Unknown options and out-of-range values are left out, so the client keeps its defaults for them.
// For example, blksize 1468 with maxBlkSize 512 is answered with 512, and a limit below
// cTftpMinBlkSize is raised to that minimum. tsize answers with our stream size rather than the
// client's value, and windowsize is capped in the same way as blksize.
TTftpOptions TftpNegotiate(const TTftpRequest &req, int maxBlkSize, int maxWindowSize, qint64 streamSize)
{
    TTftpOptions out;
    for (const auto &[name, value] : req.options) {
        if (name == QLatin1String("blksize")) {
            // A client may ask more than we send; we answer with our limit (RFC 2348).
            if (auto v = ToNumber(value, cTftpMinBlkSize, cTftpMaxBlkSize))
                out.blksize = int(qMin<qint64>(*v, qMax(cTftpMinBlkSize, maxBlkSize)));
        } else if (name == QLatin1String("tsize")) {
            // Left out for an empty stream too: curl takes "tsize 0" for an invalid answer.
            if (ToNumber(value, 0, std::numeric_limits<qint64>::max()) && streamSize > 0)
                out.tsize = streamSize;
        } else if (name == QLatin1String("timeout")) {
            if (auto v = ToNumber(value, cTftpMinTimeoutS, cTftpMaxTimeoutS))
                out.timeoutS = int(*v);
        } else if (name == QLatin1String("windowsize")) {
            if (auto v = ToNumber(value, 1, cTftpMaxWindowSize))
                out.windowsize = int(qMin<qint64>(*v, qMax(1, maxWindowSize)));
        }
    }
    return out;
}
