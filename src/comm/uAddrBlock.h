#pragma once
// Address blocks a search can be sent to: "10.1.2.3", "10.1.2.3-10.1.2.40"
// and "10.1.2.0/24", comma separated, in any mix. A block search sends the
// search word to every address by unicast, for modules behind a router where
// a broadcast does not pass.

#include <QList>
#include <QString>
#include <QtGlobal>

// At most this many addresses per search: a /16.
inline constexpr qint64 kMaxBlockAddrs = 65536;

// The addresses of AsText in the order given, each once (host byte order).
// False with the reason in *AsError for a malformed item, a range that runs
// backwards, or more than kMaxBlockAddrs addresses in all.
bool ParseAddrBlocks(const QString &AsText, QList<quint32> &AAddrs, QString *AsError);
