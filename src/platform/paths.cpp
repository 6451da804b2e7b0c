#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppExeDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString AppFilePath(const QString &fileName, TAppFileKind kind)
{
    const QString exeDir = AppExeDir();
    const QString beside = exeDir + fileName;
    const bool dirWritable = QFileInfo(exeDir).isWritable();
    if (dirWritable || (kind == TAppFileKind::Config && QFileInfo::exists(beside)))
        return beside;
    const auto loc = kind == TAppFileKind::Config ? QStandardPaths::AppConfigLocation
                                                  : QStandardPaths::AppDataLocation;
    QString dir = QStandardPaths::writableLocation(loc);
    QDir().mkpath(dir);
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + fileName;
}

QString ShippedFilePath(const QString &fileName)
{
    return AppExeDir() + fileName;
}
