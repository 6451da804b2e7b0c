#pragma once
// Our stand-in for "the system's ANSI code page": 8-bit text on the wire and in
// plain text files. On Linux that is UTF-8, which Qt takes as the local 8-bit
// encoding on Unix whatever the locale. Every conversion goes through here.

#include <QByteArray>
#include <QString>

QString AnsiToString(const QByteArray &bytes);
QByteArray StringToAnsi(const QString &text);

// Decodes bytes in a named code page ("GBK" for code page 936, "UTF-8", ...).
// Returns false when the platform has no decoder of that name.
bool DecodeCodePage(const QByteArray &bytes, const char *codePageName, QString &out);
bool EncodeCodePage(const QString &text, const char *codePageName, QByteArray &out);
