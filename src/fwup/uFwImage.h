#pragma once
// A file to be served, read whole into memory before anything goes out.
//
// Served from that copy, a transfer sends exactly the bytes that were checked
// when it started, even when the file is rewritten or truncated on disk in the
// meantime, and the TFTP transfer sends its blocks straight from memory.

#include <QByteArray>
#include <QString>

// Firmware images are a few megabytes; this leaves ample room.
inline constexpr qint64 cFwImageMaxBytes = 256LL * 1024 * 1024;

// Reads the file whole. False, with why set, when it is not a readable regular
// file, is larger than maxBytes, or the read breaks off.
bool LoadFwImage(const QString &fileName, qint64 maxBytes, QByteArray &data, QString *why = nullptr);
