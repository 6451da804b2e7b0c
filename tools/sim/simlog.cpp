/*
 * Writes time-stamped lines to standard error unless silenced, and turns raw bytes into printable
 * text for them.
 */
#include "simlog.h"

#include <QDateTime>
#include <cstdio>

namespace {
bool gQuiet = false;
}

// The length check runs after each byte, so the text can pass maxChars by up to three characters
// before the byte count is added. A 500-byte payload at the default limit ends in "... (500
// bytes)".
QString SimEscape(const QByteArray &bytes, int maxChars)
{
    QString out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c >= 32 && c < 127)
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        if (out.size() >= maxChars) {
            out += QStringLiteral("... (%1 bytes)").arg(bytes.size());
            break;
        }
    }
    return out;
}

void SimLogSetQuiet(bool quiet) { gQuiet = quiet; }

void SimLog(const QString &line)
{
    if (gQuiet)
        return;
    // The time has millisecond precision; each line is flushed as soon as it is written.
    const QByteArray text = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")).toUtf8()
                            + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}
