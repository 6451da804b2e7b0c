/*
 * Shared support for command-line verbs that work on many modules. It reads the catalog snapshot,
 * declares and checks the fleet options, gives a fleet run each module's catalog orders, and runs
 * the fleet run to its end in a local event loop. ReadCliFleetOptions relies on CliDeviceKeys for
 * the --device and --all rules and adds the numeric options. CliFleetExec blocks until the run
 * emits finished.
 */
#include "clifleet.h"

#include "clidevicelist.h"
#include "cliverbs.h"

#include "catalog/uCatalogFile.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "support/uErrors.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>

std::shared_ptr<const TCatalogSnapshot> CliFleetCatalog(const QString &AsFile)
{
    // An empty AsFile falls back to ReaderCatalogFile(), and only in that case does the error
    // message suggest --catalog.
    const QString path = AsFile.isEmpty() ? ReaderCatalogFile() : AsFile;
    try {
        TDmDatabase db(path, omReadOnly);
        // The shared snapshot is returned and stays valid after db goes out of scope at the end of
        // the try block.
        return db.Snapshot();
    } catch (const EMirdoError &e) {
        CliErr() << "mirdo-cli: cannot read the catalog " << QFileInfo(path).absoluteFilePath() << ": " << e.Message()
                 << (AsFile.isEmpty() ? "\n  (give one with --catalog FILE)\n" : "\n");
        return nullptr;
    }
}

void AddCliFleetOptions(QCommandLineParser &p, const QString &AsAllText)
{
    p.addOption({QStringLiteral("device"),
                 QStringLiteral("A module: IP or MAC; repeat it or give a comma-separated list."), QStringLiteral("IP|MAC")});
    p.addOption({QStringLiteral("all"), AsAllText});
    p.addOption({QStringLiteral("search-wait"), QStringLiteral("Milliseconds the search for the modules lasts (default 3000)."),
                 QStringLiteral("MS")});
    p.addOption({QStringLiteral("parallel"), QStringLiteral("Modules worked on at once (default: all)."), QStringLiteral("N")});
}

bool ReadCliFleetOptions(const QCommandLineParser &p, const QString &AsVerb, bool AbNeedOne, TrCliFleetOptions &AOpt)
{
    QString why;
    if (!CliDeviceKeys(p, AOpt.Keys, AOpt.bAll, AbNeedOne, &why)) {
        CliErr() << "mirdo-cli " << AsVerb << ": " << why << " (see mirdo-cli " << AsVerb << " --help)\n";
        return false;
    }
    // When a verb does not require a choice, giving neither option means every module.
    if (!AbNeedOne && AOpt.Keys.isEmpty())
        AOpt.bAll = true;
    // Leaves value untouched when the option is absent, so the struct defaults stand (3000 ms
    // wait, parallel 0). A non-numeric or out-of-range value, such as --parallel 0, prints the
    // allowed range and fails.
    auto number = [&](const QString &name, int min, int max, int &value) {
        if (!p.isSet(name))
            return true;
        bool ok = false;
        const int v = p.value(name).toInt(&ok);
        if (!ok || v < min || v > max) {
            CliErr() << "mirdo-cli " << AsVerb << ": --" << name << " must be a number from " << min << " to " << max << '\n';
            return false;
        }
        value = v;
        return true;
    };
    // && stops at the first bad option, so at most one range error is printed.
    return number(QStringLiteral("search-wait"), 0, 3600000, AOpt.iSearchWaitMs)
        && number(QStringLiteral("parallel"), 1, 100000, AOpt.iParallel);
}

void CliFleetPrepare(TFleetRun &ARun, const std::shared_ptr<const TCatalogSnapshot> &ASnap)
{
    // The lambda captures the shared_ptr, which keeps the snapshot alive as long as the run holds
    // the lambda. Orders are filled only when the device's list is empty, so preparing the same
    // device again adds no duplicates.
    ARun.PrepareOrders = [ASnap](TDevice &ADev) {
        if (ADev.Orders.Count() == 0)
            ASnap->DefQueryOrders(ADev.Orders);
    };
}

void CliFleetExec(TFleetRun &ARun)
{
    QEventLoop loop;
    QObject::connect(&ARun, &TFleetRun::finished, &loop, &QEventLoop::quit);
    // exec is skipped when the run is no longer running after Start, because a finished signal
    // sent before the loop starts would never end it.
    ARun.Start();
    if (ARun.Running())
        loop.exec();
}
