#pragma once
// System helpers: the version text of our own executables. (There is
// deliberately no pause that runs the event loop: waits are timers, so no
// handler runs inside another.)

#include <QString>

// "major.minor.patch" for the program's own executables, empty for any other file.
QString GetFileVersionStr(const QString &fileName);
