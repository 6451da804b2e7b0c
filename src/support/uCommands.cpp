/*
 * Turns command-panel rows into TCommands and the text each one sends. CommandsFromRows builds a
 * local list and assigns ACmds only on success, so a bad delay leaves the caller's list unchanged.
 */
#include "support/uCommands.h"

QString StrToHexChars(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size() * 2);
    for (const QChar c : AsText)
        out += QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return out;
}

QString CommandsSendText(const TCommands &ACmd)
{
    QString text = ACmd.Hex ? StrToHexChars(ACmd.Command) : ACmd.Command;
    // CR LF is appended after hex conversion, so it goes out raw and is never hex-encoded.
    if (ACmd.Enter)
        text += QLatin1String("\r\n");
    return text;
}

bool CommandsFromRows(const TScriptRows &ARows, QList<TCommands> &ACmds, QString *AsError, int *AiBadRow)
{
    QList<TCommands> cmds;
    for (int i = 0; i < ARows.size(); ++i) {
        const TrScriptRow &r = ARows[i];
        if (!r.bChoose)
            continue;
        TCommands c;
        c.CheckStatus = r.bChoose;
        c.Command = r.sCommand;
        c.Hex = r.bHex;
        c.Enter = r.bEnter;
        // iRow keeps the panel index even when earlier rows were skipped as unchosen.
        c.iRow = i;
        const QString delay = r.sDelay.trimmed();
        if (!delay.isEmpty()) {
            bool ok = false;
            // The text is trimmed first, so " 100 " gives 100. "1.5" fails, while "-5" is accepted
            // and means no pause.
            c.Delay = delay.toInt(&ok);
            if (!ok) {
                if (AiBadRow)
                    *AiBadRow = i;
                if (AsError)
                    *AsError = QStringLiteral("row %1: '%2' is not a valid delay (a whole number of milliseconds)")
                                   .arg(i + 1)
                                   .arg(r.sDelay);
                return false;
            }
        }
        cmds << c;
    }
    ACmds = cmds;
    return true;
}
