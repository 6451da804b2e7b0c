/*
 * Builds CAN gateway status reports and sends them through the UDP front. The option functions
 * fill TSimCanOptions. TSimCanReporter seeds one simulated gateway per module from a seeded
 * generator, and on each timer tick sends NextReport to each module's last peer. A report is a run
 * of 8-byte frames: either the fixed --can-code list, or all counters, all links and sometimes one
 * buffer overflow.
 */
#include "simcanstatus.h"

#include "simudp.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QTimer>

namespace {
const QString kOptStatus = QStringLiteral("can-status");
const QString kOptCode = QStringLiteral("can-code");

// Counters and how much each grows per report at most.
constexpr std::pair<quint8, quint32> kCounters[] = {
    {0x04, 3}, {0x0B, 120}, {0x0C, 90}, {0x0D, 900}, {0x0E, 700}, {0x22, 2}, {0x25, 60}, {0x26, 40},
};
// Link codes, each reported as 1 for up or 0 for down.
constexpr quint8 kLinks[] = {0x10, 0x11, 0x12, 0x13, 0x27, 0x28};
// Buffer codes; an overflow sends one of them, chosen at random, with value 1.
constexpr quint8 kBuffers[] = {0x00, 0x01, 0x02, 0x03, 0x20, 0x21};
// Per report: the chance that a link flips, and that some buffer overflows.
constexpr double kLinkFlip = 0.04;
constexpr double kOverflow = 0.08;

// Reads an unsigned number no larger than 0xFFFFFFFF. A "0x" prefix in either case forces
// hexadecimal, so with base 16 both "0x1F" and "1F" give 31, and with base 10 "0x10" gives 16.
bool ParseNumber(QString text, quint32 *v, int base)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        text = text.mid(2);
        base = 16;
    }
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok, base);
    if (!ok || n > 0xFFFFFFFFull)
        return false;
    *v = quint32(n);
    return true;
}
}

void SimCanAddOptions(QCommandLineParser &parser)
{
    parser.addOption({kOptStatus,
                      QStringLiteral("Send CAN status frames every MS milliseconds to the address that last talked "
                                     "to the module (rising counters, overflows, links going up and down)."),
                      QStringLiteral("MS")});
    parser.addOption({kOptCode,
                      QStringLiteral("Send this fixed report instead, CODE in hexadecimal, VALUE a number "
                                     "(repeatable; every MS of --can-status, 1000 without it)."),
                      QStringLiteral("CODE=VALUE")});
}

// --can-status must be at least 10 ms. Each --can-code is CODE=VALUE, with CODE hexadecimal up to
// FF and VALUE decimal or 0x-hexadecimal; "=5" is refused because eq must be above 0. Fixed codes
// with no period get 1000 ms.
bool SimCanParseOptions(const QCommandLineParser &parser, TSimCanOptions &o, QString *error)
{
    if (parser.isSet(kOptStatus)) {
        bool ok = false;
        o.iPeriodMs = parser.value(kOptStatus).toInt(&ok);
        if (!ok || o.iPeriodMs < 10) {
            *error = QStringLiteral("--can-status must be a period of at least 10 ms");
            return false;
        }
    }
    for (const QString &item : parser.values(kOptCode)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        quint32 code = 0, value = 0;
        if (eq <= 0 || !ParseNumber(item.left(eq), &code, 16) || code > 0xFF || !ParseNumber(item.mid(eq + 1), &value, 10)) {
            *error = QStringLiteral("--can-code needs CODE=VALUE (CODE two hexadecimal digits), not '%1'").arg(item);
            return false;
        }
        o.Fixed.append({quint8(code), value});
    }
    if (!o.Fixed.isEmpty() && o.iPeriodMs == 0)
        o.iPeriodMs = 1000;
    return true;
}

// Value 0x01020304 with code 0x0B gives AA 00 0B 01 02 03 04 55.
QByteArray SimCanFrame(quint8 code, quint32 value)
{
    QByteArray f;
    f.reserve(8);
    f.append(char(0xAA)).append(char(0x00)).append(char(code));
    for (int shift = 24; shift >= 0; shift -= 8)
        f.append(char((value >> shift) & 0xFF));
    f.append(char(0x55));
    return f;
}

// A given seed and module count give the same starting state. Each counter starts between 0 and
// fifty times its step (0 to 6000 for step 120), and each link starts up with chance 0.7.
TSimCanReporter::TSimCanReporter(TSimUdpFront &front, const TSimCanOptions &o, quint32 seed, QObject *parent)
    : QObject(parent), FFront(front), FOptions(o), FRandom(seed), FTimer(new QTimer(this))
{
    FGateways.resize(static_cast<size_t>(front.iModuleCount()));
    for (TGateway &g : FGateways) {
        for (const auto &[code, step] : kCounters)
            g.counters[code] = FRandom.bounded(step * 50 + 1);
        for (quint8 code : kLinks)
            g.links[code] = FRandom.generateDouble() < 0.7;
    }
    FTimer->setInterval(o.iPeriodMs);
    connect(FTimer, &QTimer::timeout, this, &TSimCanReporter::Tick);
}

// With period 0, meaning neither option was given, no timer runs.
void TSimCanReporter::Start()
{
    if (FOptions.iPeriodMs > 0)
        FTimer->start();
}

// Fixed codes come back unchanged on every call for every module. Otherwise each counter grows by
// 0 up to its step (0 to 900 for code 0x0D), each link flips with chance 0.04, and with chance
// 0.08 one buffer frame is added. i must be below the module count.
QByteArray TSimCanReporter::NextReport(int i)
{
    QByteArray out;
    if (!FOptions.Fixed.isEmpty()) {
        for (const auto &[code, value] : FOptions.Fixed)
            out += SimCanFrame(code, value);
        return out;
    }
    TGateway &g = FGateways.at(static_cast<size_t>(i));
    for (const auto &[code, step] : kCounters) {
        quint32 &v = g.counters[code];
        v += FRandom.bounded(step + 1); // wraps past 4294967295, as a gateway's count does
        out += SimCanFrame(code, v);
    }
    for (quint8 code : kLinks) {
        bool &up = g.links[code];
        if (FRandom.generateDouble() < kLinkFlip)
            up = !up;
        out += SimCanFrame(code, up ? 1 : 0);
    }
    if (FRandom.generateDouble() < kOverflow)
        out += SimCanFrame(kBuffers[FRandom.bounded(int(std::size(kBuffers)))], 1);
    return out;
}

// Modules that have had no peer yet are skipped, and their counters do not advance.
void TSimCanReporter::Tick()
{
    for (int i = 0; i < FFront.iModuleCount(); ++i) {
        QHostAddress to;
        quint16 port = 0;
        if (!FFront.LastPeer(i, &to, &port))
            continue;
        FFront.SendFromModule(i, NextReport(i), to, port);
    }
}
