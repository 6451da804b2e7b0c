#pragma once
// The tool bar's icons: simple drawings of our own, kept as SVG files in the
// program's resources (icons.qrc), so they stay sharp at any size.

#include <QIcon>

enum class TIconKind { Udp, Uart, Search, SerialOpen, SerialClose, EnCfg, Query, Entm, FwUp, Debug, Import, Language, Set, Export };

QIcon MakeIcon(TIconKind kind);
// A picture from the resources by its file name ("check-on-green.svg"),
// drawn at AiSize x AiSize; a null pixmap for a name that is not there.
QPixmap ResourcePixmap(const QString &AsName, int AiSize);
