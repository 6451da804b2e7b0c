/*
 * Reports the program's build version, taken from compile-time macros rather than read from the
 * file, and only for the running executable or a named sibling in its directory.
 */
#include "support/uProFun.h"

#include "mirdo_version.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

QString GetFileVersionStr(const QString &fileName)
{
    static const QStringList ownNames = {QStringLiteral("mirdo"), QStringLiteral("mirdo-cli"),
                                         QStringLiteral("mirdo-sim")};
    const QFileInfo fi(fileName);
    if (!fi.exists())
        return {};
    const QString path = fi.canonicalFilePath();
    const QFileInfo self(QCoreApplication::applicationFilePath());
    const bool isSelf = path == self.canonicalFilePath();
    // Canonical paths resolve links, so a link to the running program counts as itself; a sibling
    // must sit in the executable directory and carry one of the three names, matched
    // case-sensitively.
    const bool isOwn = QFileInfo(fi.canonicalPath() + QLatin1Char('/')) == QFileInfo(AppExeDir())
                       && ownNames.contains(fi.fileName());
    if (!isSelf && !isOwn)
        return {};
    return QStringLiteral("%1.%2.%3").arg(MIRDO_VERSION_MAJOR).arg(MIRDO_VERSION_MINOR).arg(MIRDO_VERSION_PATCH);
}
