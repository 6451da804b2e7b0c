/*
 * The responder lambda captures this, so the TSimModules object must outlive every send made
 * through trx.
 */
#include "simmodule.h"

TSimModules::TSimModules(TRecordingTrx &trx)
{
    trx.Responder = [this](TRecordingTrx &t, TDevice *dev, const QString &text) {
        // Creates an empty module on a device's first text; it knows no command, so it answers
        // "+ERR=-2".
        TSimModule &m = FModules[dev];
        m.Received << text;
        if (m.bSilent)
            return;
        QString body = text;
        // CR and LF are removed anywhere in the text. "AT+VER\r\n" becomes the read of word "VER",
        // and "AT+NAME=x" becomes a write of "x" to "NAME".
        body.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        if (!body.startsWith(QLatin1String("AT+")))
            return;
        body = body.mid(3);
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        const QString word = eq < 0 ? body : body.left(eq);
        QString reply;
        if (m.Failing.contains(word) || !m.Values.contains(word)) {
            reply = QStringLiteral("+ERR=-2");
        } else if (eq >= 0 && m.ReadOnly.contains(word)) {
            reply = QStringLiteral("+ERR=-3");
        } else if (eq < 0) {
            reply = QStringLiteral("+OK=") + m.Values.value(word);
        } else {
            m.Values[word] = body.mid(eq + 1);
            reply = QStringLiteral("+OK");
        }
        // The reply is framed with CRLF on both sides and parsed at once, inside the send.
        t.PerformParseOrder(dev, QStringLiteral("\r\n") + reply + QStringLiteral("\r\n"));
    };
}
