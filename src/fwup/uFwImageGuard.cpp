/*
 * Checks a firmware image by its size and its leading 4-byte tag, taken either from a file on disk
 * or from bytes already in memory. Both entry points feed CheckSizeAndTag, so they refuse in the
 * same order and the same words. FwTagsFromOption turns the catalog option into the tag list, and
 * FwTagText renders tags for the messages.
 */
#include "fwup/uFwImageGuard.h"

#include "fwup/bootp.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString TagList(const QList<QByteArray> &ATags)
{
    QStringList l;
    for (const QByteArray &t : ATags)
        l << QStringLiteral("'%1'").arg(FwTagText(t));
    return l.join(QStringLiteral(" or "));
}

QString CheckSizeAndTag(const QString &AsFileName, qint64 AiSize, const QByteArray &AHead, qint64 AiMaxBytes,
                        const QList<QByteArray> &ATags)
{
    // The checks run in a fixed order and the first failure is returned. A 4-byte file is refused
    // as too short before the limit or the tag is looked at.
    if (AiSize == 0)
        return QStringLiteral("Firmware: %1 is shorter than the 4-byte firmware tag plus at least one byte of image: "
                              "it is empty").arg(AsFileName);
    if (AiSize <= cFwTagSize)
        return QStringLiteral("Firmware: %1 is shorter than the 4-byte firmware tag plus at least one byte of image")
            .arg(AsFileName);
    if (AiSize > AiMaxBytes)
        return QStringLiteral("Firmware: %1 is larger than %2 bytes").arg(AsFileName).arg(AiMaxBytes);
    // An empty tag list skips the tag test; otherwise the first 4 bytes must equal one listed tag
    // exactly.
    if (!ATags.isEmpty() && !ATags.contains(AHead.left(cFwTagSize)))
        return QStringLiteral("Firmware: %1 carries the tag '%2', but this module family takes %3 "
                              "(catalog option fw_tag): not an image for these modules")
            .arg(AsFileName, FwTagText(AHead.left(cFwTagSize)), TagList(ATags));
    return {};
}

} // namespace

QList<QByteArray> FwTagsFromOption(const QString &AsValue)
{
    QList<QByteArray> tags;
    // Example: ' SIM1 , ,SIM2' gives SIM1 and SIM2; the blank middle part is trimmed to nothing
    // and dropped.
    for (const QString &part : AsValue.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QByteArray t = part.trimmed().toLatin1();
        if (!t.isEmpty())
            tags << t;
    }
    return tags;
}

QString FwTagText(const QByteArray &ATag)
{
    for (char c : ATag) {
        // A single byte outside 0x20 to 0x7E, bytes with the top bit set included, turns the whole
        // tag into hex: 'A' followed by 0x01 shows as 0x4101.
        if (c < 0x20 || c > 0x7E)
            return QStringLiteral("0x") + QString::fromLatin1(ATag.toHex().toUpper());
    }
    return QString::fromLatin1(ATag);
}

QString CheckFwImageFile(const QString &AsFileName, qint64 AiMaxBytes, const QList<QByteArray> &ATags)
{
    const QFileInfo fi(AsFileName);
    QByteArray head;
    // The head is read only when the tag will be compared, that is when tags are set and the size
    // passes the earlier checks. Otherwise head stays empty and is never looked at.
    if (!ATags.isEmpty() && fi.size() > cFwTagSize && fi.size() <= AiMaxBytes) {
        QFile f(AsFileName);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("Firmware: %1 cannot be read: %2").arg(AsFileName, f.errorString());
        head = f.read(cFwTagSize);
    }
    return CheckSizeAndTag(AsFileName, fi.size(), head, AiMaxBytes, ATags);
}

QString CheckFwImageBytes(const QString &AsFileName, const QByteArray &AImage, qint64 AiMaxBytes,
                          const QList<QByteArray> &ATags)
{
    return CheckSizeAndTag(AsFileName, AImage.size(), AImage.left(cFwTagSize), AiMaxBytes, ATags);
}
