// mirdo-cli send: one text straight to a module, and what comes back.

#include "cliudp.h"
#include "climodule.h"
#include "cliverbs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// The default for --wait, the time every answer is collected after the single send.
constexpr int kDefReplyWaitMs = 1000;

int RunSend(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds the module and sends TEXT to it as it is (an AT command gets CR LF when\n"
        "it has no line end), then prints what the module sends back within --wait ms.\n"
        "Exit status 0 when the module answered, 1 when its answer was +ERR or nothing\n"
        "came back."));
    AddCliUdpOptions(p, cosDevice | cosWait, kDefReplyWaitMs);
    p.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("What to send, e.g. AT+VER"));
    if (const int rc = ParseCliArgs(p, QStringLiteral("send"), args); rc >= 0)
        return rc;
    TCliUdpOptions o;
    o.iWaitMs = kDefReplyWaitMs;
    if (!ReadCliUdpOptions(p, cosDevice | cosWait, o))
        return cliUsage;
    if (p.positionalArguments().size() != 1) {
        CliErr() << "mirdo-cli send: give exactly one TEXT (quote it when it has blanks)\n";
        return cliUsage;
    }
    QString text = p.positionalArguments().first();
    if (text.isEmpty()) {
        CliErr() << "mirdo-cli send: TEXT is empty\n";
        return cliUsage;
    }
    // A line end is added only for AT text, in any case, that has no trailing CR or LF. "at+ver"
    // becomes "at+ver\r\n", while "AT+VER\n" and non-AT text go out unchanged.
    if (text.startsWith(QLatin1String("AT"), Qt::CaseInsensitive) && !text.endsWith(QLatin1Char('\n'))
        && !text.endsWith(QLatin1Char('\r')))
        text += QStringLiteral("\r\n");

    TCliModule udp(o);
    TDevice *dev = udp.OpenAndFind();
    if (!dev)
        return cliFailed;

    QStringList received;
    // Each received text from this module is kept as one entry; texts from other modules on the
    // socket are ignored.
    udp.Trx().RegisterOnRcvStr([&](TDevice *from, const QString &s) {
        if (from == dev)
            received << s;
    });
    udp.Trx().SendStrToDev(dev, text);
    // Everything that arrives during the whole wait is collected, not just the first answer.
    TCliUdp::RunFor(o.iWaitMs);

    if (o.bJson) {
        QJsonObject res{{QStringLiteral("device"), CliDeviceJson(*dev)},
                        {QStringLiteral("sent"), text},
                        {QStringLiteral("received"), QJsonArray::fromStringList(received)}};
        CliOut() << QJsonDocument(res).toJson(QJsonDocument::Indented);
    } else {
        // In text mode CRs are removed and a line end is added where missing; JSON keeps the
        // received texts as they came.
        for (QString s : received) {
            s.remove(QLatin1Char('\r'));
            CliOut() << s;
            if (!s.endsWith(QLatin1Char('\n')))
                CliOut() << '\n';
        }
    }
    CliOut().flush();
    // Silence is a failure, but only after the (empty) result has been printed.
    if (received.isEmpty()) {
        CliErr() << "mirdo-cli send: nothing came back within " << o.iWaitMs << " ms\n";
        return cliFailed;
    }
    // An answer that is a refusal is a failure for the script that sent it.
    for (const QString &s : received) {
        // "+ERR" is searched anywhere in each text, in any case, and only the first hit counts.
        // From "OK\r\n+ERR=3\r\n" the message printed is "+ERR=3", cut at the first CR or LF.
        const qsizetype at = s.indexOf(QLatin1String("+ERR"), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            CliErr() << "mirdo-cli send: the module answered " << s.mid(at).replace(QLatin1Char('\r'), QLatin1Char('\n')).section(QLatin1Char('\n'), 0, 0)
                     << '\n';
            return cliFailed;
        }
    }
    return cliOk;
}
}

MIRDO_CLI_VERB("send", "send a text to one module and print what comes back", RunSend);
