#include "support/uProFun.h"

#include "mirdo_version.h"
#include "platform/ansi.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QTimer>

int GetLocalIpList(QStringList &list)
{
    list.clear();
    // Loopback is included on purpose: the module simulator can run on this
    // machine on 127.0.0.x, and a binding on loopback is how the tool reaches it.
    // Real modules answer on the other adapters; a loopback binding costs nothing.
    const auto ifaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : ifaces) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                list << e.ip().toString();
        }
    }
    return static_cast<int>(list.size());
}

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
    const bool isOwn = QFileInfo(fi.canonicalPath() + QLatin1Char('/')) == QFileInfo(AppExeDir())
                       && ownNames.contains(fi.fileName());
    if (!isSelf && !isOwn)
        return {};
    return QStringLiteral("%1.%2.%3").arg(MIRDO_VERSION_MAJOR).arg(MIRDO_VERSION_MINOR).arg(MIRDO_VERSION_PATCH);
}

bool RunDosCommand(const QString &commandLine, QString &result, int waitPassMs, int maxTotalMs)
{
    QStringList args = QProcess::splitCommand(commandLine.left(512));
    if (args.isEmpty())
        return false;
    const QString program = args.takeFirst();
    QProcess proc;
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.start(program, args, QIODevice::ReadOnly);
    if (!proc.waitForStarted(5000))
        return false;

    QElapsedTimer total;
    total.start();
    bool finished = false;
    while (!finished) {
        finished = proc.waitForFinished(waitPassMs) || proc.state() == QProcess::NotRunning;
        const QByteArray chunk = proc.read(1024);
        if (!chunk.isEmpty()) {
            QString text = AnsiToString(chunk);
            text.chop(1);
            result = text;
        }
        if (!finished && total.elapsed() >= maxTotalMs) {
            proc.kill();
            proc.waitForFinished(1000);
            break;
        }
    }
    return true;
}
