/*
 * Finds the program's files from the executable's directory. Each function without "In" in its
 * name takes AppExeDir() and passes it to its "In" twin, which decides only from that directory
 * and from what exists on disk. A tree counts as installed when share/mirdo exists one level above
 * the executable's directory.
 */
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString WithSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

} // namespace

QString AppExeDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    // When the application path is empty, the working directory is used instead, so the result
    // still ends with a slash.
    if (dir.isEmpty())
        dir = QDir::currentPath();
    return WithSlash(dir);
}

QString AppShareDirIn(const QString &exeDir)
{
    // cleanPath resolves the "..": from "/opt/app/bin/" this gives "/opt/app/share/mirdo/".
    return WithSlash(QDir::cleanPath(exeDir + QStringLiteral("../share/mirdo")));
}

bool IsInstalledTreeIn(const QString &exeDir)
{
    return QFileInfo(AppShareDirIn(exeDir)).isDir();
}

QString AppFilePathIn(const QString &exeDir, const QString &fileName, TAppFileKind kind)
{
    const QString beside = exeDir + fileName;
    // An installed tree never writes beside the executable, even into a writable directory; only a
    // settings file already there is still used.
    const bool besideUsable = QFileInfo(exeDir).isWritable() && !IsInstalledTreeIn(exeDir);
    if (besideUsable || (kind == TAppFileKind::Config && QFileInfo::exists(beside)))
        return beside;
    const auto loc = kind == TAppFileKind::Config ? QStandardPaths::AppConfigLocation
                                                  : QStandardPaths::AppDataLocation;
    const QString dir = QStandardPaths::writableLocation(loc);
    // The per-user directory is created here, so the caller can write the file right away.
    QDir().mkpath(dir);
    return WithSlash(dir) + fileName;
}

QString ShippedFilePathIn(const QString &exeDir, const QString &fileName)
{
    const QString beside = exeDir + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = AppShareDirIn(exeDir) + fileName;
    // When neither file exists, the path beside the executable is returned, and the caller finds
    // it missing.
    return QFileInfo::exists(installed) ? installed : beside;
}

QStringList AppPluginDirsIn(const QString &exeDir, const QString &AsUserDataDir)
{
    QStringList candidates{exeDir + QStringLiteral("plugins"), exeDir + QStringLiteral("../lib/mirdo/plugins")};
    if (!AsUserDataDir.isEmpty() && IsInstalledTreeIn(exeDir))
        candidates << WithSlash(AsUserDataDir) + QStringLiteral("plugins");
    QStringList dirs;
    for (const QString &dir : std::as_const(candidates)) {
        const QString clean = QDir::cleanPath(dir);
        // Each candidate is cleaned before the checks, so "bin/../lib/mirdo/plugins" and a
        // duplicate spelled another way appear only once; relative paths are dropped.
        if (QDir::isAbsolutePath(clean) && QFileInfo(clean).isDir() && !dirs.contains(WithSlash(clean)))
            dirs << WithSlash(clean);
    }
    return dirs;
}

QString AppFilePath(const QString &fileName, TAppFileKind kind)
{
    return AppFilePathIn(AppExeDir(), fileName, kind);
}

QString ShippedFilePath(const QString &fileName)
{
    return ShippedFilePathIn(AppExeDir(), fileName);
}

QStringList AppPluginDirs()
{
    // AppExeDir() falls back to the working directory; plug-ins never do.
    if (!QCoreApplication::instance())
        return {};
    return AppPluginDirsIn(AppExeDir(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}
