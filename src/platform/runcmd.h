#pragma once
// Running a command line and capturing what it prints.

#include <QString>

// Runs a command line with standard output and error captured. Returns false
// (result untouched) when the command cannot start. Otherwise the result is
// the last chunk (up to 1024 bytes) read, as 8-bit text, without its final
// character. Waits in passes of waitPassMs until the command ends, killing it
// after maxTotalMs so that a hung command cannot hang the caller.
bool RunDosCommand(const QString &commandLine, QString &result,
                   int waitPassMs = 2000, int maxTotalMs = 30000);
