/*
 * Turns the serial command-line options into a TCliSerial and opens a UART transceiver from it. A
 * verb calls CliSerialAddOptions on its parser, then CliSerialParse after the parser has run, and
 * calls CliSerialOpen only when bRequested is set. Parsing starts from a default TrOpenCom and
 * overrides only the settings that were given. The three Parse helpers first try the settings
 * combo's names, then the typed forms.
 */
#include "serialopts.h"

#include "clilog.h"
#include "cliportholder.h"
#include "support/uGlobals.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <cstdio>
#include <unistd.h>

namespace {
const QString kSerial = QStringLiteral("serial");
const QString kBaud = QStringLiteral("baud");
const QString kParity = QStringLiteral("parity");
const QString kDataBits = QStringLiteral("data-bits");
const QString kStopBits = QStringLiteral("stop-bits");
const QString kFlow = QStringLiteral("flow");

// Accepts the settings combo's names ("Even", "_7", "_1_5") and the plain
// forms a technician types ("even", "E", "7", "1.5").
int ParseParity(const QString &text)
{
    // Falls back to a lowercase long name or a single letter, returning its position in the lists,
    // so "E", "e" and "even" all give 2.
    const int v = ParityByName(text);
    if (v >= 0)
        return v;
    const QString t = text.trimmed().toLower();
    static const QStringList longNames = {"none", "odd", "even", "mark", "space"};
    static const QStringList letters = {"n", "o", "e", "m", "s"};
    if (longNames.contains(t))
        return static_cast<int>(longNames.indexOf(t));
    if (letters.contains(t))
        return static_cast<int>(letters.indexOf(t));
    return -1;
}

int ParseDataBits(const QString &text)
{
    const int v = ByteSizeByName(text);
    if (v >= 0)
        return v;
    // Typed data bits such as "7" are retried as the combo name "_7".
    return ByteSizeByName(QLatin1Char('_') + text.trimmed());
}

int ParseStopBits(const QString &text)
{
    const int v = StopBitsByName(text);
    if (v >= 0)
        return v;
    QString t = text.trimmed();
    // A dot becomes an underscore before the "_" prefix is added, so "1.5" is looked up as "_1_5"
    // and "2" as "_2".
    t.replace(QLatin1Char('.'), QLatin1Char('_'));
    return StopBitsByName(QLatin1Char('_') + t);
}
} // namespace

void CliSerialAddOptions(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(kSerial, QStringLiteral("The module on this serial port (ttyUSB0, /dev/ttyS1, ...) instead of the LAN; it must be in command mode (enter-cmd)."), QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(kBaud, QStringLiteral("Baud rate (default 115200)."), QStringLiteral("B")));
    parser.addOption(QCommandLineOption(kParity, QStringLiteral("None, Odd, Even, Mark or Space (default None)."), QStringLiteral("P")));
    parser.addOption(QCommandLineOption(kDataBits, QStringLiteral("5, 6, 7 or 8 (default 8)."), QStringLiteral("D")));
    parser.addOption(QCommandLineOption(kStopBits, QStringLiteral("1, 1.5 or 2 (default 1)."), QStringLiteral("S")));
    parser.addOption(QCommandLineOption(kFlow, QStringLiteral("NFC (none, default) or FC (RTS/CTS)."), QStringLiteral("NFC|FC")));
}

const char *CliSerialUsage()
{
    return "Serial port:\n"
           "  --serial PATH      the module on this serial port (ttyUSB0, /dev/ttyS1, ...)\n"
           "  --baud B           baud rate (default 115200)\n"
           "  --parity P         None, Odd, Even, Mark or Space (default None)\n"
           "  --data-bits D      5, 6, 7 or 8 (default 8)\n"
           "  --stop-bits S      1, 1.5 or 2 (default 1)\n"
           "  --flow NFC|FC      no flow control, or RTS/CTS (default NFC)\n";
}

bool CliSerialParse(const QCommandLineParser &parser, TCliSerial &out, QString *error)
{
    auto bad = [&](const QString &msg) {
        if (error)
            *error = msg;
        return false;
    };
    // Resetting first means a reused TCliSerial keeps nothing from an earlier call; unset settings
    // keep TrOpenCom's defaults.
    out = TCliSerial();
    out.bRequested = parser.isSet(kSerial);
    if (!out.bRequested) {
        // A port setting without --serial is refused, e.g. "--baud 9600" alone fails with "--baud
        // needs --serial".
        for (const QString &o : {kBaud, kParity, kDataBits, kStopBits, kFlow})
            if (parser.isSet(o))
                return bad(QStringLiteral("--%1 needs --serial").arg(o));
        return true;
    }
    out.Param.sComName = parser.value(kSerial).trimmed();
    if (out.Param.sComName.isEmpty())
        return bad(QStringLiteral("--serial needs a port"));
    if (parser.isSet(kBaud)) {
        bool ok = false;
        // The value is parsed as 64-bit so that oversized numbers can be caught. The accepted
        // range is 1 to 2147483647: "0" and "3000000000" are both refused.
        const qulonglong baud = parser.value(kBaud).trimmed().toULongLong(&ok);
        if (!ok || baud == 0 || baud > 0x7FFFFFFF)
            return bad(QStringLiteral("--baud must be a positive number, not '%1'").arg(parser.value(kBaud)));
        out.Param.BaudRate = static_cast<quint32>(baud);
    }
    if (parser.isSet(kParity)) {
        const int v = ParseParity(parser.value(kParity));
        if (v < 0)
            return bad(QStringLiteral("--parity must be None, Odd, Even, Mark or Space, not '%1'").arg(parser.value(kParity)));
        out.Param.Parity = static_cast<TParity>(v);
    }
    if (parser.isSet(kDataBits)) {
        const int v = ParseDataBits(parser.value(kDataBits));
        if (v < 0)
            return bad(QStringLiteral("--data-bits must be 5, 6, 7 or 8, not '%1'").arg(parser.value(kDataBits)));
        out.Param.ByteSize = static_cast<TByteSize>(v);
    }
    if (parser.isSet(kStopBits)) {
        const int v = ParseStopBits(parser.value(kStopBits));
        if (v < 0)
            return bad(QStringLiteral("--stop-bits must be 1, 1.5 or 2, not '%1'").arg(parser.value(kStopBits)));
        out.Param.StopBits = static_cast<TStopBits>(v);
    }
    if (parser.isSet(kFlow)) {
        // The flow value is trimmed and upper-cased before comparing, so " fc" is taken as FC.
        const QString f = parser.value(kFlow).trimmed().toUpper();
        if (f != QLatin1String("NFC") && f != QLatin1String("FC") && f != QLatin1String("FCR"))
            return bad(QStringLiteral("--flow must be NFC or FC, not '%1'").arg(parser.value(kFlow)));
        out.Param.FcType = FcTypeByName(f);
    }
    // The window passes 50; the port replaces it by the baud rate's value when it opens.
    out.Param.iReadIntervalTimeout = 50;
    return true;
}

std::unique_ptr<TUartTrx> CliSerialOpen(const TCliSerial &serial, bool verbose)
{
    auto trx = std::make_unique<TUartTrx>();
    trx->CreatLogCtrl(CliLogSink(verbose));
    trx->SetTrxParam(serial.Param);
    // When the port does not open, the transceiver is destroyed as the unique_ptr goes out of
    // scope, and the caller gets null.
    if (!trx->SetIsActive(true)) {
        // A port another program has open: say which one, as for a UDP port.
        const QString held = CliSerialPortHeldText(serial.Param.sComName);
        // The "held by another program" line is written only when that text is non-empty; it is
        // flushed at once so it shows before the verb exits.
        if (!held.isEmpty()) {
            const QByteArray text = (QStringLiteral("mirdo-cli: ") + held + QLatin1Char('\n')).toUtf8();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            std::fflush(stderr);
        }
        return nullptr;
    }
    return trx;
}
