#pragma once
// The tool bar's icons: simple shapes of our own, drawn at run time, so the
// program ships no artwork it may not ship.

#include <QIcon>

enum class TIconKind { Udp, Uart, Search, SerialOpen, SerialClose, EnCfg, Query, Entm, FwUp, Debug, Import, Language, Set };

QIcon MakeIcon(TIconKind kind);
