#pragma once
// What inventory and profile share: the catalog read once, the options of
// verbs over many modules, finding the modules, and running a fleet run to
// its end.

#include "cliudp.h"

#include "comm/uFleetRun.h"

#include <QCommandLineParser>
#include <memory>

class TCatalogSnapshot;

// The catalog (FILE, or the program's); null with a message on stderr.
std::shared_ptr<const TCatalogSnapshot> CliFleetCatalog(const QString &AsFile);

// --device (repeatable, comma lists), --all, --search-wait, --parallel.
void AddCliFleetOptions(QCommandLineParser &p, const QString &AsAllText);

struct TrCliFleetOptions {
    QStringList Keys;
    bool bAll = false;
    int iSearchWaitMs = 3000;
    int iParallel = 0;
};
// False with a message on stderr for a usage error. AbNeedOne: --device or
// --all is required (otherwise neither means --all).
bool ReadCliFleetOptions(const QCommandLineParser &p, const QString &AsVerb, bool AbNeedOne, TrCliFleetOptions &AOpt);

// Gives the run each module's catalog orders before its first read.
void CliFleetPrepare(TFleetRun &ARun, const std::shared_ptr<const TCatalogSnapshot> &ASnap);
// Runs the event loop until the run has finished.
void CliFleetExec(TFleetRun &ARun);
