// mirdo-cli enter-cmd / exit-cmd: puts the module on a serial port into its
// command mode, or takes it out again. Each call opens the port, does its one
// step and closes the port, so a script drives the module step by step:
//   mirdo-cli enter-cmd --serial ttyUSB0 && mirdo-cli read --serial ttyUSB0 ... && mirdo-cli exit-cmd --serial ttyUSB0

#include "cliudp.h"
#include "cliverbs.h"
#include "serialopts.h"

#include "comm/uCfgMode.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

namespace {

const QString kLimit = QStringLiteral("limit-ms");
const QString kVerbose = QStringLiteral("verbose");
const QString kHelp = QStringLiteral("help");

// Parses the verb's arguments; returns -1 to go on, else the exit status.
int ParseArgs(const char *verb, const char *usage, const QStringList &args, bool withLimit,
              TCliSerial &serial, bool &verbose, int &limitMs)
{
    QTextStream err(stderr);
    QCommandLineParser p;
    CliSerialAddOptions(p);
    p.addOption(QCommandLineOption(kVerbose));
    p.addOption(QCommandLineOption(kHelp));
    if (withLimit)
        p.addOption(QCommandLineOption(kLimit, QString(), QStringLiteral("MS")));
    if (!p.parse(QStringList{QString::fromLatin1(verb)} + args)) {
        err << "mirdo-cli " << verb << ": " << p.errorText() << "\n" << usage;
        return cliUsage;
    }
    if (p.isSet(kHelp)) {
        QTextStream(stdout) << usage;
        return cliOk;
    }
    if (!p.positionalArguments().isEmpty()) {
        err << "mirdo-cli " << verb << ": unexpected argument '" << p.positionalArguments().first() << "'\n" << usage;
        return cliUsage;
    }
    QString error;
    if (!CliSerialParse(p, serial, &error)) {
        err << "mirdo-cli " << verb << ": " << error << "\n";
        return cliUsage;
    }
    if (!serial.bRequested) {
        err << "mirdo-cli " << verb << ": command mode is a serial matter: give --serial PATH\n" << usage;
        return cliUsage;
    }
    verbose = p.isSet(kVerbose);
    if (withLimit && p.isSet(kLimit)) {
        bool ok = false;
        limitMs = p.value(kLimit).toInt(&ok);
        if (!ok || limitMs < 1 || limitMs > 600000) {
            err << "mirdo-cli " << verb << ": --limit-ms must be 1..600000\n";
            return cliUsage;
        }
    }
    return -1;
}

QString EnterUsage()
{
    return QStringLiteral(
               "Usage: mirdo-cli enter-cmd --serial PATH [port settings] [--limit-ms MS] [--verbose]\n\n"
               "Puts the module on the serial port into its command mode: sends \"+++\",\n"
               "expects \"a\", sends \"a\", expects \"+ok\", all within the limit (3000 ms)\n"
               "counted from the \"+++\". Prints the outcome. Warnings go to standard\n"
               "error; --verbose logs every byte sent and received there too.\n"
               "Exit status: 0 in command mode, 1 no answer in time or the port failed,\n"
               "2 usage error.\n\n")
           + QString::fromLatin1(CliSerialUsage());
}

QString ExitUsage()
{
    return QStringLiteral(
               "Usage: mirdo-cli exit-cmd --serial PATH [port settings] [--verbose]\n\n"
               "Takes the module on the serial port out of command mode (\"AT+ENTM\").\n"
               "Nothing waits for an answer. Exit status: 0 sent, 1 the port failed,\n"
               "2 usage error.\n\n")
           + QString::fromLatin1(CliSerialUsage());
}

int EnterCmd(const QStringList &args)
{
    TCliSerial serial;
    bool verbose = false;
    int limitMs = TCfgMode::kDefLimitMs;
    const QByteArray usage = EnterUsage().toUtf8();
    const int rc = ParseArgs("enter-cmd", usage.constData(), args, true, serial, verbose, limitMs);
    if (rc >= 0)
        return rc;

    std::unique_ptr<TUartTrx> trx = CliSerialOpen(serial, verbose);
    if (!trx)
        return cliFailed;
    TCfgMode cfg([&](const QString &s) { trx->SendStrToDev(trx->GetCurrentDev(), s); });
    QObject::connect(trx.get(), &TUartTrx::pieceReceived, &cfg, &TCfgMode::PieceReceived);
    cfg.SetLimitMs(limitMs);
    bool succeeded = false;
    QString line;
    QEventLoop loop;
    cfg.OnResult = [&](bool ok, const QString &l) {
        succeeded = ok;
        line = l;
        loop.quit();
    };
    // Started from inside the loop: a fast module may answer before the
    // "+++" send returns.
    QTimer::singleShot(0, &cfg, [&] { cfg.ActionEnCfgExecute(); });
    loop.exec();
    QTextStream(stdout) << line << '\n';
    if (trx->GetIsActive())
        trx->SetIsActive(false);
    return succeeded ? cliOk : cliFailed;
}

int ExitCmd(const QStringList &args)
{
    TCliSerial serial;
    bool verbose = false;
    int limitMs = 0;
    const QByteArray usage = ExitUsage().toUtf8();
    const int rc = ParseArgs("exit-cmd", usage.constData(), args, false, serial, verbose, limitMs);
    if (rc >= 0)
        return rc;

    std::unique_ptr<TUartTrx> trx = CliSerialOpen(serial, verbose);
    if (!trx)
        return cliFailed;
    TCfgMode cfg([&](const QString &s) { trx->SendStrToDev(trx->GetCurrentDev(), s); });
    cfg.ActionEntmExecute();
    const bool sent = trx->LastSendOk();
    // The module's answer comes in before the port closes; left unread, it
    // would wait in the line for whoever opens the port next.
    if (sent)
        TCliUdp::RunFor(trx->SendDelayMs());
    if (trx->GetIsActive())
        trx->SetIsActive(false);
    return sent ? cliOk : cliFailed;
}

} // namespace

MIRDO_CLI_VERB("enter-cmd", "put the module on a serial port into command mode", EnterCmd);
MIRDO_CLI_VERB("exit-cmd", "take the module on a serial port out of command mode", ExitCmd);
