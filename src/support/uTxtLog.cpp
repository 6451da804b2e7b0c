/*
 * Appends "|"-joined lines to text files; one process-wide mutex covers creation and appends, so
 * calls from different threads do not interleave.
 */
#include "support/uTxtLog.h"

#include "platform/ansi.h"
#include "support/uErrors.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

static QMutex &TxtLogLock()
{
    // A function-local static is built on first use, which C++ makes thread-safe.
    static QMutex lock;
    return lock;
}

static void CreateLocked(const QString &fileName)
{
    if (QFile::exists(fileName))
        return;
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Cannot create %1: %2").arg(fileName, f.errorString()));
}

void TxtLogCreateFile(const QString &fileName)
{
    QMutexLocker guard(&TxtLogLock());
    CreateLocked(fileName);
}

void TxtLogAppend(const QString &fileName, const QStringList &fields)
{
    // The line is built before locking, so the mutex covers only file work.
    const QByteArray line = StringToAnsi(fields.join(QLatin1Char('|'))) + "\r\n";
    QMutexLocker guard(&TxtLogLock());
    CreateLocked(fileName);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw EInOutError(QStringLiteral("Cannot open %1: %2").arg(fileName, f.errorString()));
    if (f.write(line) != line.size())
        throw EInOutError(QStringLiteral("Cannot write %1: %2").arg(fileName, f.errorString()));
}
