/*
 * Reads and writes the command panel's script files as functions over bytes. ScriptLoadFile caps
 * the file size and passes the bytes to ScriptParse, which decodes them with ScriptDecode and
 * checks each flag with ScriptParseFlag. ScriptSaveFile first asks ScriptRowWithBar for a row that
 * could not be read back, then writes ScriptFormat's bytes in one commit.
 */
#include "support/uScriptFile.h"

#include "platform/ansi.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

namespace {
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");

// Flags are written as the words ScriptParseFlag tests first, so a saved file reads back to the
// same values.
QString FlagText(bool AbValue)
{
    return AbValue ? kTrue : kFalse;
}
}

TScriptRows ScriptRowsEmpty()
{
    return TScriptRows(kScriptRowCount);
}

QString ScriptDecode(const QByteArray &AData)
{
    if (const auto bom = QStringConverter::encodingForData(AData)) {
        // The decoder drops the mark itself.
        QStringDecoder dec(*bom);
        return dec.decode(AData);
    }
    // Stateless makes even a sequence cut off at the very end count as an error, so hasError below
    // catches any byte that is not UTF-8.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(AData);
    if (!utf8.hasError())
        return text;
    QString gb;
    if (DecodeCodePage(AData, "GB18030", gb))
        return gb;
    // No GB18030 decoder here: the best UTF-8 reading, with replacement marks.
    return text;
}

bool ScriptParseFlag(const QString &AsField, bool &AbValue)
{
    // The words are compared untrimmed while numbers are trimmed, so " 1 " reads as true but "true
    // " fails.
    if (AsField.compare(kTrue, Qt::CaseInsensitive) == 0) {
        AbValue = true;
        return true;
    }
    if (AsField.compare(kFalse, Qt::CaseInsensitive) == 0) {
        AbValue = false;
        return true;
    }
    bool ok = false;
    const double v = AsField.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    // Any non-zero number is true: "2" and "-0.5" give true, "0.0" gives false.
    AbValue = v != 0;
    return true;
}

TrScriptParse ScriptParse(const QByteArray &AData)
{
    TrScriptParse res;
    res.Rows = ScriptRowsEmpty();
    QString text = ScriptDecode(AData);
    // Lines end in CR LF; a lone LF (a file edited elsewhere) ends one too.
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A file ending in CR LF leaves an empty last piece; it falls past row 24, or it has one field
    // and is skipped.
    for (int n = 0; n < lines.size() && n < kScriptRowCount; ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 5)
            continue;
        TrScriptRow row;
        const int flagFields[] = {0, 2, 3};
        bool *flags[] = {&row.bChoose, &row.bHex, &row.bEnter};
        for (int k = 0; k < 3; ++k) {
            // Example: "true|AT|0|yes|100" fails on field 3, so earlier rows keep their values,
            // this row and later ones stay empty, and iLine is n+1.
            if (!ScriptParseFlag(f[flagFields[k]], *flags[k])) {
                res.bOk = false;
                res.iLine = n + 1;
                res.sError = QStringLiteral("line %1: '%2' is not a valid flag (true, false or a number)")
                                 .arg(n + 1)
                                 .arg(f[flagFields[k]]);
                return res;
            }
        }
        row.sCommand = f[1];
        row.sDelay = f[4];
        res.Rows[n] = row;
    }
    return res;
}

// Only 24 rows are checked because ScriptFormat writes no more; a command such as "a|b" would give
// six fields on reading and come back as an empty row.
int ScriptRowWithBar(const TScriptRows &ARows)
{
    for (int i = 0; i < ARows.size() && i < kScriptRowCount; ++i) {
        if (ARows[i].sCommand.contains(QLatin1Char('|')) || ARows[i].sDelay.contains(QLatin1Char('|')))
            return i;
    }
    return -1;
}

QByteArray ScriptFormat(const TScriptRows &ARows)
{
    QString text;
    for (int i = 0; i < kScriptRowCount; ++i) {
        // A missing row is written as the line "false||false|false|".
        const TrScriptRow r = i < ARows.size() ? ARows[i] : TrScriptRow{};
        text += QStringList{FlagText(r.bChoose), r.sCommand, FlagText(r.bHex), FlagText(r.bEnter), r.sDelay}.join(
            QLatin1Char('|'));
        text += QLatin1String("\r\n");
    }
    return StringToAnsi(text);
}

TrScriptParse ScriptLoadFile(const QString &AsFile)
{
    QFile file(AsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        TrScriptParse res;
        res.Rows = ScriptRowsEmpty();
        res.bOk = false;
        res.sError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), file.errorString());
        return res;
    }
    // A script is 24 short lines; a file far larger is something else, and
    // reading it whole would only fill memory.
    if (file.size() > kScriptMaxFileBytes) {
        TrScriptParse res;
        res.Rows = ScriptRowsEmpty();
        res.bOk = false;
        res.sError = QStringLiteral("%1: larger than %2 KiB (%3 bytes), not a script file")
                         .arg(QDir::toNativeSeparators(AsFile))
                         .arg(kScriptMaxFileBytes / 1024)
                         .arg(file.size());
        return res;
    }
    // Reading at most the limit keeps the cap even if the file grew after the size check.
    return ScriptParse(file.read(kScriptMaxFileBytes));
}

bool ScriptSaveFile(const QString &AsFile, const TScriptRows &ARows, QString *AsError)
{
    const int bar = ScriptRowWithBar(ARows);
    if (bar >= 0) {
        if (AsError)
            *AsError = QStringLiteral("row %1 holds \"|\", which a script file cannot keep; nothing was saved")
                           .arg(bar + 1);
        return false;
    }
    const QByteArray bytes = ScriptFormat(ARows);
    QSaveFile file(AsFile);
    // QSaveFile replaces the target only on commit; the && chain skips the later steps once one
    // fails.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && AsError)
        *AsError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), file.errorString());
    return ok;
}
