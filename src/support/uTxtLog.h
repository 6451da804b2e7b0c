#pragma once
// Plain text line appender, safe from any thread: one process-wide lock
// serialises every file access. Lines are 8-bit text ending in CR LF.

#include <QString>
#include <QStringList>

// Creates an empty file when none exists. Throws EInOutError when it cannot.
void TxtLogCreateFile(const QString &fileName);
// Appends the fields joined with "|" and a line end. Throws EInOutError.
void TxtLogAppend(const QString &fileName, const QStringList &fields);
