/*
 * Answers what a simulated module receives. Text that does not start with AT is a search probe,
 * answered with the identity. AT text is cut into lines, each answered from the command set, the
 * read-only identity or a few built-in words. Each line's echo and answer either join one piece or
 * become separate pieces, as bSplitEcho chooses. Set commands change only this module's own copy
 * of the command set.
 */
#include "simmodule.h"

TSimModule::TSimModule(const TSimIdentity &identity, const TSimCommandSet &commands, const TSimModuleOptions &options)
    : FIdentity(identity), FCommands(commands), FOptions(options)
{
}

// IP address, MAC, name and version joined by commas, as Latin-1.
QByteArray TSimModule::SearchReply() const
{
    return QStringLiteral("%1,%2,%3,%4").arg(FIdentity.sIp, FIdentity.sMac, FIdentity.sName, FIdentity.sVer).toLatin1();
}

QString TSimModule::Value(const QString &word) const
{
    const TSimCommand *c = FCommands.Find(word);
    return c ? c->sValues : QString();
}

bool TSimModule::IsAtText(const QByteArray &text)
{
    return text.size() >= 2 && (text[0] == 'A' || text[0] == 'a') && (text[1] == 'T' || text[1] == 't');
}

QByteArray TSimModule::OkRead(const QString &values)
{
    return "\r\n+OK=" + values.toLatin1() + "\r\n";
}

QByteArray TSimModule::OkSet()
{
    return QByteArrayLiteral("\r\n+OK\r\n");
}

QByteArray TSimModule::Err(TSimErr code)
{
    return "\r\n+ERR=" + QByteArray::number(int(code)) + "\r\n";
}

// For a probe, surrounding whitespace is trimmed; when a search word is configured, the probe must
// match it exactly. Each answered probe adds one to FSearchCount.
QList<QByteArray> TSimModule::Handle(const QByteArray &received)
{
    if (received.isEmpty())
        return {};
    if (!IsAtText(received)) {
        const QByteArray word = received.trimmed();
        if (word.isEmpty())
            return {};
        if (!FOptions.sSearchWord.isEmpty() && word != FOptions.sSearchWord.toLatin1())
            return {};
        ++FSearchCount;
        return {SearchReply()};
    }

    // Commands end at CR, LF or CR LF; a datagram may hold several, and the
    // last one may come without a line end.
    QList<QByteArray> pieces;
    QByteArray together;
    qsizetype start = 0;
    // Each pass takes one line plus at most one CR and one LF after it. For example,
    // "AT\r\n\r\nAT+MID\n" gives "AT", then an empty line that is skipped, then "AT+MID".
    while (start < received.size()) {
        qsizetype end = start;
        while (end < received.size() && received[end] != '\r' && received[end] != '\n')
            ++end;
        qsizetype next = end;
        if (next < received.size() && received[next] == '\r')
            ++next;
        if (next < received.size() && received[next] == '\n')
            ++next;
        const QByteArray line = received.mid(start, end - start);
        const QByteArray withEnd = received.mid(start, next - start);
        start = next;
        if (line.trimmed().isEmpty())
            continue;
        ++FAtCount;
        // The echo is what the module had already sent back while the line
        // came in: AT+E=ON is not echoed, AT+E=OFF is.
        const bool echo = FOptions.bEcho;
        const QByteArray answer = AnswerLine(line);
        // With split echo off and echo on, "AT+MID\r\n" on the built-in set gives the single piece
        // "AT+MID\r\n\r\n+OK=MIRDO-SIM\r\n".
        if (echo) {
            if (FOptions.bSplitEcho)
                pieces << withEnd;
            else
                together += withEnd;
        }
        if (FOptions.bSplitEcho)
            pieces << answer;
        else
            together += answer;
    }
    if (!together.isEmpty())
        pieces << together;
    return pieces;
}

// A bare "AT" gets +OK. Otherwise the third byte must be '+' and something must follow it; text
// after the first '=' makes a set, and no '=' makes a read. VER and MAC come first, then the
// command set, and only words the set lacks fall through to E, ENTM and Z.
QByteArray TSimModule::AnswerLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line.size() == 2 && IsAtText(line))
        return OkSet();
    if (line.size() < 4 || line[2] != '+')
        return Err(seFormat);
    const QByteArray body = line.mid(3);
    const qsizetype eq = body.indexOf('=');
    const QString word = QString::fromLatin1(eq < 0 ? body : body.left(eq)).trimmed();
    const bool isSet = eq >= 0;
    const QString values = isSet ? QString::fromLatin1(body.mid(eq + 1)) : QString();
    if (word.isEmpty())
        return Err(seFormat);

    // What the module is, whatever a catalog says: read-only.
    const QString upper = word.toUpper();
    if (upper == QLatin1String("VER") || upper == QLatin1String("MAC")) {
        if (isSet)
            return Err(seReadOnly);
        return OkRead(upper == QLatin1String("VER") ? FIdentity.sVer : FIdentity.sMac);
    }
    if (TSimCommand *c = FCommands.Find(word)) {
        if (!isSet)
            return OkRead(c->sValues);
        // Any value text is accepted and stored as it came, without trimming.
        c->sValues = values;
        return OkSet();
    }

    // Words every module knows, unless the catalog describes them itself.
    if (upper == QLatin1String("E")) {
        if (!isSet)
            return OkRead(FOptions.bEcho ? QStringLiteral("ON") : QStringLiteral("OFF"));
        const QString v = values.trimmed().toUpper();
        if (v != QLatin1String("ON") && v != QLatin1String("OFF"))
            return Err(seBadValue);
        FOptions.bEcho = v == QLatin1String("ON");
        return OkSet();
    }
    // ENTM and Z are acknowledged here but change nothing in the module.
    if (upper == QLatin1String("ENTM") || upper == QLatin1String("Z"))
        return isSet ? Err(seBadValue) : OkSet();
    return Err(seUnknownCmd);
}
