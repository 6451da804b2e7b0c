#pragma once
// Checks a catalog the way the program will use it, for whoever maintains
// catalogs: every category, command, parameter and action row that the grid
// or the query orders cannot use, or would show other than intended.

// The names, editor kinds, choices and placement follow the shared rules
// (uCatalogRules) as the grid applies them.

#include "catalog/uCatalogRules.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDmDatabase;
class TCatalogSnapshot;
struct TrCatalogTableError;

enum TCatalogSeverity {
    csError,  // the program cannot use the row, or shows it elsewhere than meant
    csWarning // usable, but probably not what the maintainer wants
};

struct TCatalogIssue {
    TCatalogSeverity severity = csError;
    QString sTable;   // category, cmd, param, perform, or the file itself
    QString sRow;     // the row's key: category name, command word, "CMD.param", action name
    QString sProblem; // one sentence
};

// Reads every table of the catalog (nothing is written). Tables that cannot
// be read are reported as issues, not thrown.
QList<TCatalogIssue> CheckCatalog(TDmDatabase &ADb);
// The same on a snapshot already read; ATableErrors are the tables its
// tolerant read could not read.
QList<TCatalogIssue> CheckCatalog(const TCatalogSnapshot &ASnap, const QList<TrCatalogTableError> &ATableErrors = {});
