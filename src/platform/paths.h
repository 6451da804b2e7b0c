#pragma once
// Where the program's own files live. Normally beside the executable; an
// installed program (directory not writable, file not already there) uses the
// per-user locations instead. This is the one place that makes that choice.

#include <QString>

enum class TAppFileKind { Config, Data };

// The executable's directory, ending with the path separator.
QString AppExeDir();

// Full path for one of the program's files. Settings (Config): a file already
// beside the executable, or a writable executable directory, wins; otherwise
// the per-user config location. The catalog (Data) is written to (options), so
// it lives beside the executable only when that directory is writable, and
// otherwise in the per-user data location, where the start-up copies the
// shipped catalog (ShippedFilePath) on first use. Directories are created on demand.
QString AppFilePath(const QString &fileName, TAppFileKind kind);

// A file shipped beside the executable (read-only for an installed program).
QString ShippedFilePath(const QString &fileName);
