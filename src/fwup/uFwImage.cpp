/*
 * Reads a firmware file whole into one buffer sized from the file's reported size. It refuses
 * anything that is not a regular file, exceeds maxBytes, or does not read back at exactly that
 * size.
 */
#include "fwup/uFwImage.h"

#include "platform/hugepages.h"

#include <QFile>
#include <QFileInfo>

bool LoadFwImage(const QString &fileName, qint64 maxBytes, QByteArray &data, QString *why)
{
    auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    if (!QFileInfo(fileName).isFile())
        return fail(QStringLiteral("not a file: %1").arg(fileName));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open %1: %2").arg(fileName, f.errorString()));
    const qint64 size = f.size();
    if (size > maxBytes)
        return fail(QStringLiteral("%1 is larger than %2 bytes").arg(fileName).arg(maxBytes));
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    AdviseHugePages(bytes.data(), size_t(size));
    qint64 got = 0;
    // read may return fewer bytes than asked, so the loop continues until size is reached; zero
    // means the file ended early.
    while (got < size) {
        const qint64 n = f.read(bytes.data() + got, size - got);
        if (n < 0)
            return fail(QStringLiteral("cannot read %1: %2").arg(fileName, f.errorString()));
        if (n == 0)
            break;
        got += n;
    }
    // Shorter or longer than its size said: it changed while being read, and
    // what was read is not one image.
    char extra;
    // One more read must find nothing, which catches a file that grew. data is assigned only here,
    // so a failed load leaves the caller's array as it was.
    if (got != size || f.read(&extra, 1) != 0)
        return fail(QStringLiteral("%1 changed while being read").arg(fileName));
    data = bytes;
    return true;
}
