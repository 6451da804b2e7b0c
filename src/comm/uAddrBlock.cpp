/*
 * Turns a comma-separated list of single addresses, ranges and CIDR blocks into one flat list of
 * IPv4 addresses. Each item first becomes a first/last span in host byte order, and the running
 * size is checked against kMaxBlockAddrs. The spans are then expanded in the order given, and an
 * address seen before is dropped.
 */
#include "comm/uAddrBlock.h"

#include "support/uPublic.h"

#include <QHostAddress>
#include <QSet>
#include <QStringList>

namespace {
bool ReadIp(const QString &AsText, quint32 &AuIp)
{
    const QString t = AsText.trimmed();
    if (!IsIpStr(t))
        return false;
    // IsIpStr has already accepted the text, so the conversion is only reached for a dotted IPv4
    // string.
    AuIp = QHostAddress(t).toIPv4Address();
    return true;
}
}

bool ParseAddrBlocks(const QString &AsText, QList<quint32> &AAddrs, QString *AsError)
{
    AAddrs.clear();
    struct TSpan {
        quint32 first, last;
    };
    QList<TSpan> spans;
    qint64 total = 0;
    const QStringList items = AsText.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        TSpan span{0, 0};
        if (const qsizetype slash = item.indexOf(QLatin1Char('/')); slash >= 0) {
            bool ok = false;
            const int len = item.mid(slash + 1).trimmed().toInt(&ok);
            quint32 base = 0;
            if (!ReadIp(item.left(slash), base) || !ok || len < 0 || len > 32) {
                *AsError = QStringLiteral("'%1' is not an address block (like 10.1.2.0/24)").arg(item);
                return false;
            }
            const quint32 mask = len == 0 ? 0 : ~quint32(0) << (32 - len);
            span = {base & mask, (base & mask) | ~mask};
        } else if (const qsizetype dash = item.indexOf(QLatin1Char('-')); dash >= 0) {
            if (!ReadIp(item.left(dash), span.first) || !ReadIp(item.mid(dash + 1), span.last)) {
                *AsError = QStringLiteral("'%1' is not an address range (like 10.1.2.3-10.1.2.40)").arg(item);
                return false;
            }
            if (span.last < span.first) {
                *AsError = QStringLiteral("'%1' runs backwards").arg(item);
                return false;
            }
        } else if (!ReadIp(item, span.first)) {
            *AsError = QStringLiteral("'%1' is not an IPv4 address").arg(item);
            return false;
        } else {
            span.last = span.first;
        }
        // Overlapping items each count in full toward the limit, even though the shared addresses
        // are listed only once.
        total += qint64(span.last) - qint64(span.first) + 1;
        // Refused before anything is listed: a /8 must not fill memory first.
        if (total > kMaxBlockAddrs) {
            *AsError = QStringLiteral("%1 addresses or more are too many for one search: at most %2 (a /16)")
                           .arg(total)
                           .arg(kMaxBlockAddrs);
            return false;
        }
        spans << span;
    }
    // Reached when the text is empty, or holds only commas and blanks.
    if (spans.isEmpty()) {
        *AsError = QStringLiteral("no address given");
        return false;
    }
    QSet<quint32> seen;
    for (const TSpan &s : spans) {
        for (quint64 a = s.first; a <= s.last; ++a) {
            if (!seen.contains(quint32(a))) {
                seen.insert(quint32(a));
                AAddrs << quint32(a);
            }
        }
    }
    return true;
}
