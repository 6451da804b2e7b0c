/*
 * Opens a pseudo-terminal master in non-blocking mode and exposes the slave's path for the code
 * under test. Writes retry until every byte is taken. Reads drain whatever is pending while
 * pumping the Qt event loop, so code on the slave side that runs in the same thread can answer.
 */
#include "ptypair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace testsupport {
TPtyPair::TPtyPair()
{
    // O_NOCTTY keeps the master from becoming a controlling terminal. On any failure below,
    // FMaster stays -1 and IsValid is false.
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0)
        return;
    if (grantpt(fd) != 0 || unlockpt(fd) != 0) {
        ::close(fd);
        return;
    }
    const char *name = ptsname(fd);
    if (!name) {
        ::close(fd);
        return;
    }
    // Non-blocking, so ReadAvailable returns as soon as nothing is pending instead of hanging.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    FMaster = fd;
    FSlavePath = QString::fromLocal8Bit(name);
}

TPtyPair::~TPtyPair() { CloseMaster(); }

void TPtyPair::CloseMaster()
{
    if (FMaster >= 0) {
        ::close(FMaster);
        FMaster = -1;
    }
}

bool TPtyPair::Write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(FMaster, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            // A full buffer or a signal makes this sleep 1 ms and retry, with no time limit;
            // partial writes advance done.
            if (errno == EAGAIN || errno == EINTR) {
                QThread::msleep(1);
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray TPtyPair::ReadAvailable()
{
    QByteArray out;
    if (FMaster < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        // n <= 0 covers no data (EAGAIN), end of file and errors alike; all of them end the drain.
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

QByteArray TPtyPair::ReadFor(int ms)
{
    QByteArray out;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Lets code under test in this thread read the slave side and answer before the master is
        // drained.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out += ReadAvailable();
        QThread::msleep(2);
    }
    // One last drain picks up bytes that arrived during the final sleep.
    out += ReadAvailable();
    return out;
}

QByteArray TPtyPair::ReadUntil(const QByteArray &expected, int timeoutMs)
{
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    while (!out.contains(expected) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out += ReadAvailable();
        if (!out.contains(expected))
            QThread::msleep(2);
    }
    return out;
}
}
