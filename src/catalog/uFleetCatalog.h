#pragma once
// What a run over many modules takes from the catalog: which command words
// exist, the commands of a category, and the text of the restart action.

#include "catalog/uCatalogSnapshot.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Every command word, in upper case.
QSet<QString> FleetCatalogWords(const TCatalogSnapshot &ASnap);
// The commands in the order the grid reads them (commands no category reads
// after them). With a category name (any case): only that category's
// commands and those of the categories under it. Empty when the category
// does not exist or holds none.
QStringList FleetCatalogCmds(const TCatalogSnapshot &ASnap, const QString &AsCategory = QString());
// The catalog's word for a word typed in any case; empty when it has none.
QString FleetCatalogWord(const TCatalogSnapshot &ASnap, const QString &AsTyped);
// The text the restart action sends ("[0d]" and "[0a]" as CR and LF; an empty
// content is "AT+" name CR): the action captioned "Restart", else the one
// named Z. Empty when the catalog has neither.
QString FleetRestartText(const TCatalogSnapshot &ASnap);
// The commands a profile saved from a module holds: every command that is
// not read-only and has parameters, in the order the grid reads them.
QStringList FleetWritableCmds(const TCatalogSnapshot &ASnap);
