#pragma once
// upgrade for many modules: FILE --device IP|MAC ... | --all.

#include <QByteArray>
#include <QCommandLineParser>
#include <QList>

// Adds the options of the many-module form.
void AddUpgradeManyOptions(QCommandLineParser &p);
// True when the arguments ask for the many-module form.
bool WantsUpgradeMany(const QCommandLineParser &p);
int RunUpgradeMany(const QCommandLineParser &p);
// The tags the catalog's option fw_tag names (the program's data.db unless a
// file is given); empty when it names none or cannot be read (said on stderr).
QList<QByteArray> CliCatalogFwTags(const QString &file);
