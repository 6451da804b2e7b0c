/*
 * Turns the numeric image indexes kept in grid rows and device-list items into pictures from the
 * SVG resources through ResourcePixmap, which caches each by name and size.
 */
#include "app/uImages.h"

#include "app/uIcons.h"

QPixmap GridImage(int AiIndex, int AiSize)
{
    // Indexes 2 and 3 have no grid picture, so like any other unlisted index they get the null
    // default.
    switch (AiIndex) {
    case 0: return ResourcePixmap(QStringLiteral("grid-device.svg"), AiSize);
    case 1: return ResourcePixmap(QStringLiteral("grid-devices.svg"), AiSize);
    case 4: return ResourcePixmap(QStringLiteral("check-off.svg"), AiSize);
    case 5: return ResourcePixmap(QStringLiteral("check-on-blue.svg"), AiSize);
    case 6: return ResourcePixmap(QStringLiteral("last-hit.svg"), AiSize);
    case 7: return ResourcePixmap(QStringLiteral("set-all.svg"), AiSize);
    default: return {};
    }
}

QPixmap DevListImage(int AiIndex, int AiSize)
{
    // The device list reuses "check-off.svg" for index 0, the same picture the grid shows for
    // index 4.
    switch (AiIndex) {
    case 0: return ResourcePixmap(QStringLiteral("check-off.svg"), AiSize);
    case 1: return ResourcePixmap(QStringLiteral("check-on-green.svg"), AiSize);
    case 4: return ResourcePixmap(QStringLiteral("unreachable.svg"), AiSize);
    case 5: return ResourcePixmap(QStringLiteral("set-failed.svg"), AiSize);
    case 6: return ResourcePixmap(QStringLiteral("addr-note.svg"), AiSize);
    default: return {};
    }
}
