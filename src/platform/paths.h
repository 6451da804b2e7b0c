#pragma once
// Where the program's own files live. Normally beside the executable; an
// installed program (directory not writable, file not already there) uses the
// per-user locations instead. This is the one place that makes that choice.

#include <QString>

enum class TAppFileKind { Config, Data };

// The executable's directory, ending with the path separator.
QString AppExeDir();

// Full path for one of the program's files. A file already beside the
// executable, or a writable executable directory, wins; otherwise the
// per-user config (Config) or data (Data) location, created on demand.
QString AppFilePath(const QString &fileName, TAppFileKind kind);
