#pragma once
// The check an image passes before anything is sent to a module: not empty
// (the 4-byte tag and at least one byte of image), not over the size limit,
// and, when the catalog names the tag(s) its module family takes (option
// fw_tag), carrying one of them. A wrong image would leave a module that no
// longer boots; the module's own check comes only after it has left its
// firmware.

#include <QByteArray>
#include <QList>
#include <QString>

// The catalog option's tags: "SIM1" or "SIM1,SIM2"; blanks around each are
// dropped. Empty: the catalog names none and the tag is not checked here.
QList<QByteArray> FwTagsFromOption(const QString &AsValue);

// Empty when the file will do, else "Firmware: FILE ..." saying why. Reads
// only the file's size and its first four bytes.
QString CheckFwImageFile(const QString &AsFileName, qint64 AiMaxBytes, const QList<QByteArray> &ATags);
// The same for an image already read (the bytes that will be served).
QString CheckFwImageBytes(const QString &AsFileName, const QByteArray &AImage, qint64 AiMaxBytes,
                          const QList<QByteArray> &ATags);
// A tag as the user reads it: letters as they are, other bytes as hex.
QString FwTagText(const QByteArray &ATag);
