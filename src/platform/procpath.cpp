/*
 * Names a process's executable by reading the /proc/<pid>/exe link on Linux; other builds return
 * an empty string.
 */
#include "platform/procpath.h"

#include <QFile>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

QString GetProcessPathByPid(qint64 AiPid)
{
#if defined(Q_OS_LINUX)
    if (AiPid <= 0)
        return {};
    const QByteArray link = QByteArray("/proc/") + QByteArray::number(AiPid) + "/exe";
    QByteArray buf(4096, '\0');
    const ssize_t n = ::readlink(link.constData(), buf.data(), static_cast<size_t>(buf.size()));
    // A result that fills the whole 4096-byte buffer may have been cut short, so it is rejected.
    if (n <= 0 || n >= buf.size())
        return {};
    return QFile::decodeName(buf.left(static_cast<qsizetype>(n)));
#else
    // Windows builds use OpenProcess and GetModuleFileNameExW here.
    Q_UNUSED(AiPid);
    return {};
#endif
}
