/*
 * Maps each tool-bar icon kind to an SVG file name under the ":/icons/" resource prefix and loads
 * pictures from there, registering the icon resources once before the first lookup. MakeIcon
 * builds a QIcon straight from the path. ResourcePixmap first checks that the file exists, then
 * renders it at a square size and keeps the result in QPixmapCache under a key made of name and
 * size, so later paints reuse it.
 */
#include "app/uIcons.h"

#include <QFile>
#include <QPixmap>
#include <QPixmapCache>

// The resources live in the window's static library; registering them from a
// function the library calls keeps the linker from dropping them.
static void RegisterIconResources()
{
    // A function-local static is initialised only once, so Q_INIT_RESOURCE runs on the first call
    // only, however many lookups follow.
    static const bool done = [] {
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

QString FileOf(TIconKind kind)
{
    // A value outside the listed kinds falls through to an empty file name.
    switch (kind) {
    case TIconKind::Udp: return QStringLiteral("udp.svg");
    case TIconKind::Uart: return QStringLiteral("uart.svg");
    case TIconKind::Search: return QStringLiteral("search.svg");
    case TIconKind::SerialOpen: return QStringLiteral("serial-open.svg");
    case TIconKind::SerialClose: return QStringLiteral("serial-close.svg");
    case TIconKind::EnCfg: return QStringLiteral("encfg.svg");
    case TIconKind::Query: return QStringLiteral("query.svg");
    case TIconKind::Entm: return QStringLiteral("entm.svg");
    case TIconKind::FwUp: return QStringLiteral("fwup.svg");
    case TIconKind::Debug: return QStringLiteral("debug.svg");
    case TIconKind::Import: return QStringLiteral("import.svg");
    case TIconKind::Language: return QStringLiteral("language.svg");
    case TIconKind::Set: return QStringLiteral("set.svg");
    case TIconKind::Export: return QStringLiteral("export.svg");
    }
    return {};
}

QString PathOf(const QString &AsName)
{
    // Every lookup passes through here, so the resources are registered before any ":/icons/" path
    // is used.
    RegisterIconResources();
    return QStringLiteral(":/icons/") + AsName;
}

} // namespace

QIcon MakeIcon(TIconKind kind)
{
    return QIcon(PathOf(FileOf(kind)));
}

QPixmap ResourcePixmap(const QString &AsName, int AiSize)
{
    const QString path = PathOf(AsName);
    // The empty-name test matters because the bare prefix ":/icons/" names the resource directory,
    // which QFile::exists can report as present.
    if (AsName.isEmpty() || !QFile::exists(path))
        return {};
    // Drawn once per picture and size: grids ask for them on every paint.
    const QString key = QStringLiteral("mirdo:") + AsName + QLatin1Char('@') + QString::number(AiSize);
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = QIcon(path).pixmap(QSize(AiSize, AiSize));
        // If the cache refuses the pixmap, it is still returned and is simply drawn again on the
        // next request.
        QPixmapCache::insert(key, pm);
    }
    return pm;
}
