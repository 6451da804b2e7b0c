#pragma once
// Which plug-in libraries may be loaded, and loading them. A library is run
// only after every check that can be made without running it has passed:
// - it lies in a folder given by absolute path (never the working directory),
//   and its name ends in ".so";
// - neither it nor its folder can be changed by other users (not group- or
//   world-writable; a world-writable folder, or a file writable by group or
//   others, lets someone else put code into the program);
// - its Qt plug-in metadata names our IID and API version, and holds Id,
//   Version, ApiVersion and Description;
// - no plug-in with the same Id was loaded before it.

#include <QObject>
#include <QString>
#include <QStringList>

struct TrPluginFile {
    QString sFile;
    QString sId, sVersion, sDescription;
    bool bLoaded = false;
    // Why it was refused; empty when loaded.
    QString sWhy;
    // "path: service name", for each service it registered.
    QStringList Services;
};

// The .so files of a folder, sorted by name. Empty, with the reason in
// *AsWhyNot, when the folder itself must not be used.
QStringList PluginFilesIn(const QString &AsDir, QString *AsWhyNot);

// The checks that need none of the file's code; true when it may be loaded.
// Fills the metadata fields of AFile, or its sWhy.
bool PluginFileAcceptable(TrPluginFile &AFile);

// Loads an acceptable file: the plug-in's root object, or null with AFile.sWhy set.
QObject *PluginFileLoad(TrPluginFile &AFile);
