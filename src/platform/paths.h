#pragma once
// Where the program's own files live. Normally beside the executable; an
// installed program (directory not writable, file not already there) uses the
// per-user locations instead. This is the one place that makes that choice.
//
// An installed tree has the shipped files in share/mirdo/ beside bin/ (the
// layout `cmake --install` and the package lay out, wherever the tree is put).
// Such a program never writes into its bin/ directory, even when it may (root),
// so that removing the package leaves nothing behind there.

#include <QString>
#include <QStringList>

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

// A file shipped with the program (read-only for an installed program): beside
// the executable when it is there, else in the installed tree's share/mirdo/;
// with neither, the path beside the executable.
QString ShippedFilePath(const QString &fileName);

// Where plug-in libraries are looked for, in this order: plugins/ beside the
// executable (a build tree), then the installed tree's lib/mirdo/plugins/ and,
// for an installed program only, plugins/ in the per-user data location. Only
// directories that exist are listed, always as absolute paths. Without a
// running application the executable's directory is unknown: the list is
// empty then (never the working directory).
QStringList AppPluginDirs();

// The same choices for a given executable directory (ending with '/'), so a
// relocated tree can be examined without running from it.
QString AppShareDirIn(const QString &exeDir);
bool IsInstalledTreeIn(const QString &exeDir);
QString AppFilePathIn(const QString &exeDir, const QString &fileName, TAppFileKind kind);
QString ShippedFilePathIn(const QString &exeDir, const QString &fileName);
// AsUserDataDir: the per-user data location to use for an installed tree.
QStringList AppPluginDirsIn(const QString &exeDir, const QString &AsUserDataDir = QString());
