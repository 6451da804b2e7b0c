#pragma once
// TFTP packets (RFC 1350) with the option extension (RFC 2347) and the options
// blksize (RFC 2348), tsize and timeout (RFC 2349) and windowsize (RFC 7440):
// one small function per packet kind, to build what we send and to read what
// a client sends. Nothing here touches a socket.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

enum TTftpOpcode : quint16 {
    tftpRrq = 1,
    tftpWrq = 2,
    tftpData = 3,
    tftpAck = 4,
    tftpError = 5,
    tftpOack = 6,
};

enum TTftpErrorCode : quint16 {
    tftpErrNotDefined = 0,
    tftpErrFileNotFound = 1,
    tftpErrAccessViolation = 2,
    tftpErrDiskFull = 3,
    tftpErrIllegalOperation = 4,
    tftpErrUnknownTid = 5,
    tftpErrFileExists = 6,
    tftpErrNoSuchUser = 7,
    tftpErrOptionRefused = 8,
};

inline constexpr int cTftpDefBlkSize = 512;
inline constexpr int cTftpMinBlkSize = 8;       // RFC 2348
inline constexpr int cTftpMaxBlkSize = 65464;   // RFC 2348
inline constexpr int cTftpMinTimeoutS = 1;      // RFC 2349
inline constexpr int cTftpMaxTimeoutS = 255;    // RFC 2349
inline constexpr int cTftpMaxWindowSize = 65535; // RFC 7440
inline constexpr int cTftpHeaderSize = 4;

// A read or write request as the client sent it. Option names are kept in
// lower case; values as sent (text). Unknown options are kept too: the
// negotiation decides what to answer.
struct TTftpRequest {
    TTftpOpcode opcode = tftpRrq;
    QString sFileName;
    QString sMode;   // lower case: "octet", "netascii", "mail", ...
    QList<QPair<QString, QString>> options;
};

// The options we granted for one transfer; only those present go into the OACK.
struct TTftpOptions {
    std::optional<int> blksize;
    std::optional<qint64> tsize;
    std::optional<int> timeoutS;
    std::optional<int> windowsize;
    bool Any() const { return blksize || tsize || timeoutS || windowsize; }
};

quint16 TftpOpcodeOf(const QByteArray &pkt);

// Reads an RRQ or WRQ. False for anything else or a malformed request (file
// name or mode missing or not NUL-terminated, empty file name).
bool TftpParseRequest(const QByteArray &pkt, TTftpRequest &req);
// Block number of an ACK; false when the packet is not a 4-byte ACK.
bool TftpParseAck(const QByteArray &pkt, quint16 &block);
// Error code and message of an ERROR packet.
bool TftpParseError(const QByteArray &pkt, quint16 &code, QString &msg);
// Block number and payload of a DATA packet (used by our own clients and tests).
bool TftpParseData(const QByteArray &pkt, quint16 &block, QByteArray &payload);
// Options of an OACK, names in lower case.
bool TftpParseOack(const QByteArray &pkt, QList<QPair<QString, QString>> &options);

QByteArray TftpBuildRequest(TTftpOpcode op, const QString &fileName, const QString &mode,
                            const QList<QPair<QString, QString>> &options = {});
QByteArray TftpBuildAck(quint16 block);
QByteArray TftpBuildData(quint16 block, const QByteArray &payload);
QByteArray TftpBuildError(quint16 code, const QString &msg);
QByteArray TftpBuildOack(const TTftpOptions &opts);

// What a server answers to the options of a request: blksize within
// [8, maxBlkSize], timeout within [1, 255] seconds, windowsize within
// [1, maxWindowSize], tsize filled with streamSize when the client asked for
// it and the size is known and not zero (streamSize > 0). Values out of range, or not
// numbers, leave the option out; unknown options are ignored.
TTftpOptions TftpNegotiate(const TTftpRequest &req, int maxBlkSize, int maxWindowSize, qint64 streamSize);
