#pragma once
// System helpers: a pause that keeps the event loop running and the version
// text of our own executables.

#include <QString>

// Returns after ms milliseconds; events (timers, sockets, windows) are handled
// meanwhile, so handlers may run during the pause. Main thread only.
void DelayMs(int ms);

// "major.minor.patch" for the program's own executables, empty for any other file.
QString GetFileVersionStr(const QString &fileName);
