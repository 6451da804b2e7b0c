#pragma once
// System helpers: the host's IPv4 list, the version text of our own
// executables and console output capture. (There is deliberately no pause that
// runs the event loop: waits are timers, so no handler runs inside another.)

#include <QString>
#include <QStringList>

// Clears the list and fills it with the IPv4 addresses of the interfaces that
// are up, in interface order. Returns the number of entries.
int GetLocalIpList(QStringList &list);

// "major.minor.patch" for the program's own executables, empty for any other file.
QString GetFileVersionStr(const QString &fileName);

// Runs a command line with standard output and error captured. Returns false
// (result untouched) when the command cannot start. Otherwise the result is
// the last chunk (up to 1024 bytes) read, as 8-bit text, without its final
// character. Waits in passes of waitPassMs until the command ends, killing it
// after maxTotalMs so that a hung command cannot hang the caller.
bool RunDosCommand(const QString &commandLine, QString &result,
                   int waitPassMs = 2000, int maxTotalMs = 30000);
