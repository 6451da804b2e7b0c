/*
 * Turns profile bytes into numbered set commands, checks them against a command catalog and the
 * available columns, and fills each command's placeholders per module. ProfileParse decodes the
 * text and uses ScanPlaceholders to collect each command's column names; ProfileCheck,
 * ProfileColumns and ProfileFill work on its result, and ProfileLoadFile checks the size before
 * parsing.
 */
#include "support/uProfileFile.h"

#include "support/uScriptFile.h"

#include <QDir>
#include <QFile>

namespace {

// Formats a per-line error as "line N: why", with N counted from 1.
QString LineError(int AiLine, const QString &AsWhy)
{
    return QStringLiteral("line %1: %2").arg(AiLine).arg(AsWhy);
}

// The placeholders of a value text; false with the reason when a "${" is not
// closed or names nothing.
bool ScanPlaceholders(const QString &AsText, QStringList &AColumns, QString &AsWhy)
{
    // Each name is trimmed and lower-cased, so "${ ID }" and "${id}" are one column, kept once in
    // order of first use. Example: "${a${b}" closes at the first "}", and the name "a${b" holds
    // "${", so it is rejected.
    qsizetype from = 0;
    while (true) {
        const qsizetype open = AsText.indexOf(QLatin1String("${"), from);
        if (open < 0)
            return true;
        const qsizetype close = AsText.indexOf(QLatin1Char('}'), open + 2);
        if (close < 0) {
            AsWhy = QStringLiteral("\"${\" without \"}\"");
            return false;
        }
        const QString name = AsText.mid(open + 2, close - open - 2).trimmed().toLower();
        if (name.isEmpty() || name.contains(QLatin1String("${"))) {
            AsWhy = QStringLiteral("a placeholder without a column name");
            return false;
        }
        if (!AColumns.contains(name))
            AColumns << name;
        from = close + 1;
    }
}

}

TrProfile ProfileParse(const QByteArray &AData)
{
    TrProfile res;
    const QString text = ScriptDecode(AData);
    QHash<QString, int> seen;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines[n];
        // Lines are split at "\n" only, so the "\r" left by CRLF text is dropped here.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        // The "AT+" test ignores case, and a line without "=" is rejected.
        if (!trimmed.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive) || eq < 0) {
            res.Errors << LineError(lineNo, QStringLiteral("not a set command (AT+CMD=values): %1").arg(trimmed.left(80)));
            continue;
        }
        TrProfileCmd cmd;
        cmd.iLine = lineNo;
        // Example: "AT+NAME = ${id}" gives the word "NAME" and the values " ${id}"; the values
        // keep their inner spaces, because only the ends of the whole line were trimmed.
        cmd.sCmdWord = trimmed.mid(3, eq - 3).trimmed();
        cmd.sValues = trimmed.mid(eq + 1);
        if (cmd.sCmdWord.isEmpty() || cmd.sCmdWord.contains(QLatin1Char(' '))) {
            res.Errors << LineError(lineNo, QStringLiteral("no command word after \"AT+\""));
            continue;
        }
        QString why;
        if (!ScanPlaceholders(cmd.sValues, cmd.Columns, why)) {
            res.Errors << LineError(lineNo, why);
            continue;
        }
        // Duplicates are matched by the upper-case word, so case does not matter; the error points
        // back to the line that set the command first, and the later line is dropped.
        const QString key = cmd.sCmdWord.toUpper();
        if (seen.contains(key)) {
            res.Errors << LineError(lineNo, QStringLiteral("%1 is already set on line %2").arg(cmd.sCmdWord).arg(seen[key]));
            continue;
        }
        seen.insert(key, lineNo);
        res.Cmds << cmd;
    }
    // The commands that parsed cleanly are returned even when bOk is false.
    res.bOk = res.Errors.isEmpty();
    return res;
}

QStringList ProfileCheck(const TrProfile &AProfile, const QSet<QString> &AKnownCmds, const QStringList &AColumns)
{
    QSet<QString> columns;
    for (const QString &c : AColumns)
        columns.insert(c.trimmed().toLower());
    QStringList errors;
    // One command can add several errors: one for an unknown word, at most one for its characters
    // because of the break, and one for each unfilled column.
    for (const TrProfileCmd &c : AProfile.Cmds) {
        if (!AKnownCmds.contains(c.sCmdWord.toUpper()))
            errors << LineError(c.iLine, QStringLiteral("the catalog has no command %1").arg(c.sCmdWord));
        for (const QChar ch : c.sValues)
            if (ch.unicode() >= 0x80 || ch.unicode() < 0x20) {
                errors << LineError(c.iLine, QStringLiteral("%1: characters other than printable ASCII cannot be sent to a module over the network").arg(c.sCmdWord));
                break;
            }
        for (const QString &col : c.Columns)
            if (!columns.contains(col))
                errors << LineError(c.iLine, QStringLiteral("no column fills ${%1}").arg(col));
    }
    return errors;
}

QStringList ProfileColumns(const TrProfile &AProfile)
{
    QStringList all;
    for (const TrProfileCmd &c : AProfile.Cmds)
        for (const QString &col : c.Columns)
            if (!all.contains(col))
                all << col;
    return all;
}

QString ProfileFill(const TrProfileCmd &ACmd, const QHash<QString, QString> &AValues)
{
    QString out;
    qsizetype from = 0;
    const QString &s = ACmd.sValues;
    while (true) {
        const qsizetype open = s.indexOf(QLatin1String("${"), from);
        const qsizetype close = open < 0 ? -1 : s.indexOf(QLatin1Char('}'), open + 2);
        if (open < 0 || close < 0) {
            out += s.mid(from);
            return out;
        }
        out += s.mid(from, open - from);
        const QString name = s.mid(open + 2, close - open - 2).trimmed().toLower();
        const auto it = AValues.constFind(name);
        out += it != AValues.constEnd() ? *it : s.mid(open, close - open + 1);
        from = close + 1;
    }
}

TrProfile ProfileLoadFile(const QString &AsFile)
{
    QFile file(AsFile);
    TrProfile res;
    if (!file.open(QIODevice::ReadOnly)) {
        res.bOk = false;
        res.Errors << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), file.errorString());
        return res;
    }
    // A profile is a screenful of set commands; a far larger file is
    // something else.
    if (file.size() > kProfileMaxFileBytes) {
        res.bOk = false;
        res.Errors << QStringLiteral("%1: larger than %2 KiB (%3 bytes), not a profile")
                          .arg(QDir::toNativeSeparators(AsFile))
                          .arg(kProfileMaxFileBytes / 1024)
                          .arg(file.size());
        return res;
    }
    // Reading at most the limit keeps the read bounded, whatever the size check saw.
    return ProfileParse(file.read(kProfileMaxFileBytes));
}
