#pragma once
// Script files of the command panel: one line per row, five fields joined by
// "|" (choose flag, command, hex flag, enter flag, delay), lines ended by
// CR LF, always 24 lines when written. Pure functions over bytes, so that the
// window, mirdo-cli and a fuzz target read and write them alike.
//
// Reading: a byte-order mark picks the encoding when there is one (UTF-8,
// UTF-16, UTF-32), else strict UTF-8, else GB18030 (files made on a Chinese
// Windows system are GBK, which GB18030 contains). Line n fills row n; a line
// with other than five fields leaves its row empty, lines after the 24th are
// ignored. A flag is "true" or "false" in any case, or a number (0 is false).
// A flag that is neither stops the reading at that line: rows before it keep
// their values, the rest stay empty.

#include <QByteArray>
#include <QList>
#include <QString>

inline constexpr int kScriptRowCount = 24;
// Larger files are refused by ScriptLoadFile without being read.
inline constexpr qint64 kScriptMaxFileBytes = 1024 * 1024;

// One row as typed: the delay is kept as text until a run converts it.
struct TrScriptRow {
    bool bChoose = false;
    QString sCommand;
    bool bHex = false;
    bool bEnter = false;
    QString sDelay;

    bool operator==(const TrScriptRow &) const = default;
};

using TScriptRows = QList<TrScriptRow>;

// 24 empty rows.
TScriptRows ScriptRowsEmpty();

struct TrScriptParse {
    TScriptRows Rows;  // always 24
    bool bOk = true;
    int iLine = 0;     // the line (from 1) that stopped the reading
    QString sError;    // why, naming the line
};

// The text of a script file's bytes, by the rules above.
QString ScriptDecode(const QByteArray &AData);
// Reads the rows out of a script file's bytes.
TrScriptParse ScriptParse(const QByteArray &AData);
// A flag field: "true"/"false" in any case, or a number. False when it is neither.
bool ScriptParseFlag(const QString &AsField, bool &AbValue);

// The first row (from 0) whose command or delay holds "|", which a line
// cannot keep; -1 when none.
int ScriptRowWithBar(const TScriptRows &ARows);
// The bytes of a script file: 24 lines (missing rows are empty, rows past
// the 24th are left out), UTF-8, CR LF. Check ScriptRowWithBar first.
QByteArray ScriptFormat(const TScriptRows &ARows);

// Loads a file: a missing file, or one larger than kScriptMaxFileBytes, gives
// 24 empty rows and bOk false with the reason (the caller decides whether
// that is an error).
TrScriptParse ScriptLoadFile(const QString &AsFile);
// Writes the rows to a file in one step: a failed save leaves the old file
// whole. Refuses a row holding "|" (writing nothing). False with the reason
// (path included) in AsError.
bool ScriptSaveFile(const QString &AsFile, const TScriptRows &ARows, QString *AsError);
