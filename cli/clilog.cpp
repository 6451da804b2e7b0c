/*
 * Log sinks for the command line. TCliWarnSink writes only the message lines of warning and hint
 * entries, without their header line, to a stream. CliLogSink chooses that sink, or the full ANSI
 * stream sink when verbose is set.
 */
#include "clilog.h"

#include <unistd.h>

TCliWarnSink::TCliWarnSink(std::FILE *stream) : FStream(stream) {}

void TCliWarnSink::AddLines(const QList<TrLogLine> &lines)
{
    // One call is the header line and the message lines under it.
    if (lines.size() < 2)
        return;
    const QString &head = lines.first().sText;
    // An entry is kept only when its header starts with ">[", the warning or hint type name, and
    // "]".
    if (!head.startsWith(QStringLiteral(">[") + TRichEditCtrl::LineTypeName(ltWarn) + QLatin1Char(']'))
        && !head.startsWith(QStringLiteral(">[") + TRichEditCtrl::LineTypeName(ltHint) + QLatin1Char(']')))
        return;
    QString text;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines.at(i).sText;
        // CRLF and lone CR become LF, so every message line ends in exactly one newline.
        line.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text += line;
        text += QLatin1Char('\n');
    }
    const QByteArray bytes = text.toUtf8();
    // The lock keeps entries from several threads from interleaving, and fflush makes each entry
    // appear at once.
    QMutexLocker lock(&FLock);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FStream);
    std::fflush(FStream);
}

std::shared_ptr<ILogSink> CliLogSink(bool verbose)
{
    // In verbose mode colour is used only when standard error is a terminal.
    if (verbose)
        return std::make_shared<TAnsiStreamSink>(stderr, ::isatty(STDERR_FILENO) == 1);
    return std::make_shared<TCliWarnSink>(stderr);
}
