/*
 * Builds the log writer's lines and implements two sinks. Every Add helper ends in AddLine, which
 * filters out traffic, assembles an optional header and the message under the writer's lock, and
 * hands both to the sink in one AddLines call. The static helpers map a kind to its label, colour
 * and weight; TAnsiStreamSink writes ANSI-styled UTF-8 to a C stream, and TRecordingSink keeps
 * each call's lines.
 */
#include "support/uRichEditCtrl.h"

#include "support/uGlobals.h"

#include <QDateTime>
#include <QMutexLocker>

QString TRichEditCtrl::LineTypeName(TeLineType t)
{
    // The three Rx kinds share one label, and their colours tell them apart.
    switch (t) {
    case ltTx: return QStringLiteral("Tx ->");
    case ltRxOk:
    case ltRxErr:
    case ltRxOther: return QStringLiteral("Rx <-");
    case ltHint: return QStringLiteral("Hint");
    case ltWarn: return QStringLiteral("Warn");
    case ltOk: return QStringLiteral("Success");
    case ltCustom: return QStringLiteral("Custom");
    }
    return QString();
}

QString TRichEditCtrl::HexAscMark(THexAscType t)
{
    switch (t) {
    case haHex: return QStringLiteral("[Hex]");
    case haAsc: return QStringLiteral("[Asc]");
    case haUnknow: break;
    }
    return QString();
}

TLogColor TRichEditCtrl::LineColor(TeLineType t)
{
    switch (t) {
    case ltTx: return TLogColor::Blue;
    case ltRxOk:
    case ltOk: return TLogColor::Green;
    case ltRxErr:
    case ltWarn: return TLogColor::Red;
    case ltRxOther:
    case ltHint:
    case ltCustom: break;
    }
    return TLogColor::WindowText;
}

bool TRichEditCtrl::LineBold(TeLineType t)
{
    // Every kind except Tx and plain Rx is bold, so hints, warnings and errors stand out from
    // traffic.
    return t != ltTx && t != ltRxOk;
}

bool TRichEditCtrl::IsStreamLine(TeLineType t)
{
    return t == ltTx || t == ltRxOk || t == ltRxErr || t == ltRxOther;
}

TRichEditCtrl::TRichEditCtrl(std::shared_ptr<ILogSink> AOwner, const QString &aWhois)
    : Whois(aWhois)
    , FEdt(std::move(AOwner))
{
}

void TRichEditCtrl::AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                            THexAscType aHat, const QString &asMd)
{
    // The stream switch is checked before locking, so hidden traffic never takes the lock.
    if (!gbShowStream && IsStreamLine(aLineType))
        return;
    QMutexLocker lock(&FLock);
    try {
        if (!FEdt)
            return;
        // Past the limit the whole view is emptied, not trimmed, before the new lines go in.
        if (FEdt->LineCount() > kMaxViewLines)
            FEdt->Clear();
        QList<TrLogLine> lines;
        // htNull suppresses the header entirely; otherwise the header starts as ">" and is kept
        // only if some part was added. Example: filter {htLineType, htTime} with ltWarn gives
        // ">[Warn][hh:mm:ss:zzz]" filled with the current time.
        if (!HeadFilter.Has(htNull)) {
            QString head = QStringLiteral(">");
            if (HeadFilter.Has(htLineType))
                head += QStringLiteral("[%1]").arg(LineTypeName(aLineType));
            if (!asWhois.isEmpty() && HeadFilter.Has(htWhois))
                head += QLatin1Char('[') + asWhois + QLatin1Char(']');
            if (HeadFilter.Has(htDate) || HeadFilter.Has(htTime)) {
                const QDateTime now = QDateTime::currentDateTime();
                if (HeadFilter.Has(htDate))
                    head += now.toString(QStringLiteral("'['yyyy-MM-dd']'"));
                if (HeadFilter.Has(htTime))
                    head += now.toString(QStringLiteral("'['hh:mm:ss:zzz']'"));
            }
            if (HeadFilter.Has(htHexAscType))
                head += HexAscMark(aHat);
            if (head.size() > 1)
                lines << TrLogLine{head, TLogColor::WindowText, true, false};
        }
        // The message takes the kind's colour and weight, while the header stays plain window text
        // with bHead set.
        lines << TrLogLine{asMd + asMsg, LineColor(aLineType), false, LineBold(aLineType)};
        FEdt->AddLines(lines);
    } catch (...) {
        // Logging never disturbs the caller.
    }
}

void TRichEditCtrl::AddTx(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    // asMd is already joined to the text here, so AddLine gets an empty asMd along with the
    // writer's own Whois.
    AddLine(asMd + sStr, ltTx, Whois, aHat, QString());
}

void TRichEditCtrl::AddRxOk(const QString &sStr, THexAscType aHat, const QString &asMd)
{
    AddLine(asMd + sStr, ltRxOk, Whois, aHat, QString());
}

void TRichEditCtrl::AddOwnLine(const QString &sStr, TeLineType t, const QString &aTmpWhois, const QString &asMd)
{
    // A non-empty aTmpWhois replaces Whois for this line only, and haUnknow leaves the data-form
    // mark empty.
    AddLine(asMd + sStr, t, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow, QString());
}

void TRichEditCtrl::AddWarn(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddOwnLine(sStr, ltWarn, aTmpWhois, asMd);
}

void TRichEditCtrl::AddHint(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddOwnLine(sStr, ltHint, aTmpWhois, asMd);
}

void TRichEditCtrl::AddOk(const QString &sStr, const QString &aTmpWhois, const QString &asMd)
{
    AddOwnLine(sStr, ltOk, aTmpWhois, asMd);
}

// ---- sinks

TAnsiStreamSink::TAnsiStreamSink(std::FILE *stream, bool bColour)
    : FStream(stream)
    , FbColour(bColour)
{
}

static const char *AnsiColour(TLogColor c)
{
    switch (c) {
    case TLogColor::Blue: return "\x1b[34m";
    case TLogColor::Green: return "\x1b[32m";
    case TLogColor::Red: return "\x1b[31m";
    case TLogColor::WindowText: break;
    }
    return "";
}

void TAnsiStreamSink::AddLines(const QList<TrLogLine> &lines)
{
    QByteArray out;
    for (const TrLogLine &l : lines) {
        // A message may carry its own line ends (a reply "\r\n+OK\r\n"); a
        // terminal shows them as one line each, without stray carriage returns.
        QString text = l.sText;
        // CRLF is folded first, so "\r\n+OK\r\n" becomes "\n+OK\n" instead of giving two line ends
        // for each one.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Plain lines get no escapes, and a styled line is reset after its text so its colour does
        // not carry into the next line.
        const bool styled = FbColour && (l.bBold || l.Color != TLogColor::WindowText);
        if (styled) {
            out += l.bBold ? "\x1b[1m" : "";
            out += AnsiColour(l.Color);
        }
        out += text.toUtf8();
        if (styled)
            out += "\x1b[0m";
        out += '\n';
    }
    // The text is built outside the lock, and a single write per call keeps that call's lines
    // together when several writers share the stream.
    QMutexLocker lock(&FLock);
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), FStream);
    std::fflush(FStream);
}

void TRecordingSink::AddLines(const QList<TrLogLine> &lines)
{
    QMutexLocker lock(&FLock);
    FCalls << lines;
    // The count is in lines, not calls, because LineCount reports it to the writer's size limit.
    FLineCount += lines.size();
}

qint64 TRecordingSink::LineCount() const
{
    QMutexLocker lock(&FLock);
    return FLineCount;
}

void TRecordingSink::Clear()
{
    QMutexLocker lock(&FLock);
    FCalls.clear();
    FLineCount = 0;
}

QList<TrLogLine> TRecordingSink::Lines() const
{
    QMutexLocker lock(&FLock);
    QList<TrLogLine> all;
    for (const auto &c : FCalls)
        all << c;
    return all;
}

QList<QList<TrLogLine>> TRecordingSink::Calls() const
{
    QMutexLocker lock(&FLock);
    return FCalls;
}
