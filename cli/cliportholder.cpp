/*
 * Finds the processes that hold a serial device open and words that finding as a message.
 * CliSerialPortHolders resolves the device to its canonical path, then walks each numeric entry
 * under the proc root and compares the targets of its fd links with that path.
 * CliSerialPortHeldText calls it with the default root and appends each holder's pid and program
 * file.
 */
#include "cliportholder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QList<TrCliPortHolder> CliSerialPortHolders(const QString &AsDevice, const QString &AsProcRoot)
{
    QList<TrCliPortHolder> holders;
    // A bare name (ttyUSB0) is the device of that name.
    QString path = AsDevice;
    // A bare name that does not exist as given and has no slash, such as "ttyUSB0", becomes
    // "/dev/ttyUSB0"; a name with a slash is kept as typed.
    if (!QFileInfo::exists(path) && !path.contains(QLatin1Char('/')))
        path = QStringLiteral("/dev/") + path;
    // Links are followed here so that the fd targets compare with the real file; a device that
    // does not exist gives an empty path and no holders.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return holders;
    const qint64 self = QCoreApplication::applicationPid();
    const QDir proc(AsProcRoot);
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Entries that are not numbers, and this process itself, are not holders.
        if (!isPid || pid == self)
            continue;
        // Processes of other users are not readable unless we are root; they
        // are passed over.
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget() == device) {
                holders.append({pid, QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).symLinkTarget()});
                // One matching descriptor is enough, so each process is listed once.
                break;
            }
        }
    }
    return holders;
}

QString CliSerialPortHeldText(const QString &AsDevice)
{
    const QList<TrCliPortHolder> holders = CliSerialPortHolders(AsDevice);
    if (holders.isEmpty())
        return {};
    QString text = QStringLiteral("the serial port %1 is held by another program").arg(AsDevice);
    for (const TrCliPortHolder &h : holders)
        text += QStringLiteral("\n  Process ID: %1\n  Path: %2").arg(h.iPid).arg(h.sPath);
    return text;
}
