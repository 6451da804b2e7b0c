// upgrade FILE --device IP|MAC ... | --all: the modules are found by a search,
// upgraded side by side by one server (told apart by their MACs), then found
// again by a search to read their new versions. One line per module and stage
// while it runs, a table at the end, and a CSV report when asked.

#include "cliupgrademany.h"

#include "clidevicelist.h"
#include "clilog.h"
#include "cliudp.h"
#include "cliverbs.h"

#include "catalog/uDmDatabase.h"
#include "fwup/uFwImageGuard.h"
#include "fwup/uFwUpReport.h"
#include "fwup/uFwUpSvr.h"
#include "fwup/uMassFwUp.h"
#include "support/uErrors.h"
#include "support/uGlobals.h"
#include "support/uIniSearch.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QTextStream>

namespace {

// Unlike the MacKey in cliudp.cpp, this one also removes spaces. Its result is the dedup key and
// the text of the not-found lines.
QString MacKey(const QString &text)
{
    QString s = text.trimmed().toUpper();
    s.remove(QLatin1Char(':'));
    s.remove(QLatin1Char('-'));
    s.remove(QLatin1Char(' '));
    return s;
}

} // namespace

// An unreadable catalog names no tag (the guard's other checks still hold),
// and that is said.
QList<QByteArray> CliCatalogFwTags(const QString &file)
{
    // With no FILE, ChooseDbFile picks between the two program databases. A missing default
    // catalog is silent, and a missing named one is reported. An empty tag list leaves the image's
    // tag unchecked.
    const QString path = file.isEmpty() ? TDmDatabase::ChooseDbFile(GetDataDbFile(), GetEthCareDbFile()) : file;
    if (!QFileInfo::exists(path)) {
        if (!file.isEmpty())
            CliErr() << "mirdo-cli upgrade: no catalog " << path << "; the image's tag is not checked\n";
        return {};
    }
    try {
        TDmDatabase db(path, omReadOnly);
        // Errors from opening or querying the database are caught below and also give an empty
        // list.
        return FwTagsFromOption(db.QueryOptStr(QStringLiteral("fw_tag")));
    } catch (const EMirdoError &e) {
        CliErr() << "mirdo-cli upgrade: cannot read the catalog " << path << ": " << e.Message()
                 << "; the image's tag is not checked\n";
        return {};
    }
}

namespace {

QString Percent(const TrFwUpRow &r)
{
    // Integer division, so 300 of 1024 gives " 29%". A total of 0 gives no text, which also avoids
    // dividing by zero.
    return r.iTotal > 0 ? QStringLiteral(" %1%").arg(r.iSent * 100 / r.iTotal) : QString();
}

void PrintTable(QTextStream &out, const QList<TrFwUpRow> &rows)
{
    // A negative width left-aligns a column and a positive one right-aligns it, so SECONDS is
    // right-aligned with one decimal. ERROR is last and unpadded.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
               .arg(QStringLiteral("MAC"), -12).arg(QStringLiteral("IP"), -15).arg(QStringLiteral("BEFORE"), -10)
               .arg(QStringLiteral("AFTER"), -10).arg(QStringLiteral("STATUS"), -8).arg(QStringLiteral("SECONDS"), 7)
               .arg(QStringLiteral("ERROR"))
        << '\n';
    for (const TrFwUpRow &r : rows)
        out << QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
                   .arg(r.Target.sMac, -12).arg(r.Target.sIp, -15).arg(r.Target.sVer, -10).arg(r.sVerAfter, -10)
                   .arg(TMassFwUp::ResultName(r.Result), -8).arg(r.Seconds(), 7, 'f', 1).arg(r.sError)
            << '\n';
    out.flush();
}

} // namespace

void AddUpgradeManyOptions(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("device"), QStringLiteral("A module to upgrade: IP or MAC; repeat it or give a comma-separated list."), QStringLiteral("IP|MAC")});
    p.addOption({QStringLiteral("all"), QStringLiteral("Upgrade every module that answers the search.")});
    p.addOption({QStringLiteral("skip-version"), QStringLiteral("Leave alone the modules that already report this version."), QStringLiteral("V")});
    p.addOption({QStringLiteral("parallel"), QStringLiteral("Modules upgraded at once (default: all)."), QStringLiteral("N")});
    p.addOption({QStringLiteral("report"), QStringLiteral("Write a CSV report: MAC, IP, versions before and after, status, error, seconds."), QStringLiteral("FILE.csv")});
    p.addOption({QStringLiteral("search-wait"), QStringLiteral("Milliseconds the search for the modules lasts (default 3000)."), QStringLiteral("MS")});
    p.addOption({QStringLiteral("find-again"), QStringLiteral("Seconds a module has to answer a search after its transfer (default 30)."), QStringLiteral("S")});
    p.addOption({QStringLiteral("catalog"), QStringLiteral("Catalog whose option fw_tag names the image tag (default: the program's data.db)."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("port"), QStringLiteral("Search port (default from the settings, 48899)."), QStringLiteral("P")});
}

bool WantsUpgradeMany(const QCommandLineParser &p)
{
    // Either option selects this many-module form of the upgrade verb.
    return p.isSet(QStringLiteral("device")) || p.isSet(QStringLiteral("all"));
}

int RunUpgradeMany(const QCommandLineParser &p)
{
    QTextStream &out = CliOut();
    QTextStream &err = CliErr();
    auto usage = [&err](const QString &why) {
        err << "mirdo-cli upgrade: " << why << " (see mirdo-cli upgrade --help)\n";
        return int(cliUsage);
    };
    // Any count of FILE arguments other than one is a usage error.
    if (p.positionalArguments().size() != 1)
        return usage(QStringLiteral("give exactly one FILE"));
    bool all = false;
    QStringList keys;
    QString keysWhy;
    // CliDeviceKeys fills keys and all from the options, and its reason goes into the usage
    // message when it fails.
    if (!CliDeviceKeys(p, keys, all, true, &keysWhy))
        return usage(keysWhy);
    if (p.isSet(QStringLiteral("mac")) || p.isSet(QStringLiteral("ip")))
        return usage(QStringLiteral("--mac and --ip belong to the single-module form; use --device"));
    // An absent option gives def with ok true. A value that is not an integer or falls outside
    // min..max sets ok false. parallel's default 0 lies outside 1..10000 and is reached only by
    // leaving the option out; the help calls that "all".
    auto number = [&p](const QString &name, int def, int min, int max, bool &ok) {
        ok = true;
        if (!p.isSet(name))
            return def;
        const int v = p.value(name).toInt(&ok);
        ok = ok && v >= min && v <= max;
        return v;
    };
    bool ok1, ok2, ok3, ok4, ok5;
    const int parallel = number(QStringLiteral("parallel"), 0, 1, 10000, ok1);
    const int searchWait = number(QStringLiteral("search-wait"), 3000, 0, 3600000, ok2);
    const int countdown = number(QStringLiteral("countdown"), 30, 1, 3600, ok3);
    const int findAgain = number(QStringLiteral("find-again"), 30, 1, 3600, ok4);
    // Loaded before the port is read, because the port's default comes from the search settings. A
    // failure here is not reported.
    LoadAllSettings(GetCfgIniFile());
    const int port = number(QStringLiteral("port"), IniSearch().SearchPort, 1, 65535, ok5);
    if (!ok1 || !ok2 || !ok3 || !ok4 || !ok5)
        return usage(QStringLiteral("--parallel, --search-wait, --countdown, --find-again and --port take positive numbers"));
    const QString file = p.positionalArguments().first();
    const bool verbose = p.isSet(QStringLiteral("verbose"));
    gbShowStream = verbose;

    TMassFwUpParams params;
    params.Dev.iCountdown = countdown;
    params.Dev.FwTags = CliCatalogFwTags(p.value(QStringLiteral("catalog")));
    params.iParallel = parallel;
    params.sSkipVersion = p.value(QStringLiteral("skip-version"));
    params.bNoChkMac = p.isSet(QStringLiteral("no-check-mac"));
    // Seconds to milliseconds, so the default 30 becomes 30000.
    params.iRediscoverMs = findAgain * 1000;
    // The server is shared with TMassFwUp and started only after the image has loaded.
    auto svr = std::make_shared<TFwUpSvr>();
    svr->CreatLogCtrl(CliLogSink(verbose));
    TMassFwUp mass(svr, params);
    // The image first, then the ports, then the search: what cannot work is
    // said before the modules are looked for.
    if (!mass.LoadImage(file)) {
        err << "mirdo-cli upgrade: " << mass.LastError() << '\n';
        return cliFailed;
    }
    if (!svr->StartServer()) {
        err << "mirdo-cli upgrade: " << svr->LastStartError() << '\n';
        return cliFailed;
    }

    // A fresh options object, not ReadCliUdpOptions, so the interval and resend keep the struct's
    // defaults of 1000 and 3, and ToAddrs stays empty (plain broadcast).
    TCliUdpOptions o;
    o.wPort = quint16(port);
    o.sWord = IniSearch().SearchWord.toUpper();
    o.sTo = TUdpSvr::kLimitedBroadcast;
    o.bVerbose = verbose;
    for (const QString &ip : p.value(QStringLiteral("local")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!IsIpStr(ip))
            return usage(QStringLiteral("--local: '%1' is not an IPv4 address").arg(ip));
        o.LocalIps << QHostAddress(ip.trimmed()).toString();
    }
    TCliUdp udp(o);
    if (!udp.Open())
        return cliFailed;
    // With --all this is never true, so the search lasts the whole searchWait. Otherwise it turns
    // true once every key matches a device.
    auto allFound = [&] {
        if (all)
            return false;
        for (const QString &k : keys)
            if (!udp.FindDevice(k))
                return false;
        return true;
    };
    // A broadcast every second: on a lossy LAN one search, or one answer, is
    // lost now and then.
    for (qint64 spent = 0; spent < searchWait && !allFound();)
        spent += udp.Search(int(qMin<qint64>(1000, searchWait - spent)), allFound);

    QList<TrFwUpTarget> targets;
    QList<TrFwUpRow> missing;
    QSet<QString> chosen;
    // Duplicates are dropped by normalized MAC, so a module named once by IP and once by MAC is
    // upgraded once.
    auto add = [&](const TDevice *d) {
        if (chosen.contains(MacKey(d->DsMac)))
            return;
        chosen.insert(MacKey(d->DsMac));
        targets << TrFwUpTarget{d->DsMac, d->DsIp, d->DsVer, d->BindIP(), -1};
    };
    if (all) {
        const TDevices &devs = udp.Trx().Devices();
        for (int i = 0; i < devs.Count(); ++i)
            add(devs.GetItem(i));
    } else {
        for (const QString &k : keys) {
            if (const TDevice *d = udp.FindDevice(k)) {
                add(d);
                continue;
            }
            // A key that was not found becomes a Failed row carrying its IP or MAC. It is listed
            // in the table and report but is not upgraded.
            TrFwUpRow r;
            r.Target.sMac = IsIpStr(k) ? QString() : MacKey(k);
            r.Target.sIp = IsIpStr(k) ? k : QString();
            r.Result = TeFwUpResult::Failed;
            r.sError = QStringLiteral("did not answer the search within %1 ms").arg(searchWait);
            missing << r;
            out << (IsIpStr(k) ? k : MacKey(k)) << ": not found by the search" << Qt::endl;
        }
    }
    // The verb stops here only when nothing was chosen and nothing was missed, as with --all and
    // no answers.
    if (targets.isEmpty() && missing.isEmpty()) {
        err << "mirdo-cli upgrade: no module answered the search within " << searchWait << " ms\n";
        return cliFailed;
    }

    // With only missing keys this stays cliFailed, and the table shows just their rows.
    int result = cliFailed;
    if (!targets.isEmpty()) {
        mass.SetTargets(targets);
        // Per-row memory of what was printed, so each stage line appears once and progress is
        // printed only when a new quarter is reached.
        QVector<TeFwUpStage> shownStage(targets.size(), TeFwUpStage::Queued);
        QVector<int> shownQuarter(targets.size(), 0);
        QObject::connect(&mass, &TMassFwUp::RowChanged, [&](int i) {
            const TrFwUpRow &r = mass.Rows()[i];
            const QString who = QStringLiteral("%1 %2: ").arg(r.Target.sMac, r.Target.sIp);
            if (r.Result != TeFwUpResult::Pending) {
                // Done marks a result already printed, so later changes to a finished row print
                // nothing.
                if (shownStage[i] == TeFwUpStage::Done)
                    return;
                shownStage[i] = TeFwUpStage::Done;
                out << who << TMassFwUp::ResultName(r.Result);
                if (r.Result == TeFwUpResult::Upgraded)
                    out << ", version " << r.Target.sVer << " -> " << r.sVerAfter;
                if (!r.sError.isEmpty())
                    out << " (" << r.sError << ')';
                out << Qt::endl;
                return;
            }
            if (r.Stage != shownStage[i]) {
                shownStage[i] = r.Stage;
                out << who << TMassFwUp::StageName(r.Stage) << Qt::endl;
            }
            // The transfer's progress in quarters.
            const int quarter = r.iTotal > 0 ? int(r.iSent * 4 / r.iTotal) : 0;
            if (r.Stage == TeFwUpStage::Transfer && quarter > shownQuarter[i]) {
                shownQuarter[i] = quarter;
                out << who << "transferring" << Percent(r) << Qt::endl;
            }
        });
        QObject::connect(&mass, &TMassFwUp::SearchWanted, [&udp] {
            // Found anew, each answer reports the version the module has now.
            udp.Trx().GetDevices().Clear();
            udp.Trx().Search();
        });
        // mass is the context object, so the connection ends when mass is destroyed.
        QObject::connect(&udp.Trx(), &TTrx::newDevice, &mass, [&mass](TDevice *d) {
            mass.ModuleSeen(d->DsMac, d->DsIp, d->DsVer);
        });
        QObject::connect(&mass, &TMassFwUp::Finished, [] { QCoreApplication::quit(); });
        out << "upgrading " << targets.size() << " module(s) with " << file << Qt::endl;
        if (!mass.Start()) {
            err << "mirdo-cli upgrade: " << mass.LastError() << '\n';
            return cliFailed;
        }
        // The event loop runs only while the upgrade is running, so a run that already ended
        // inside Start does not wait on a Finished that has passed.
        if (mass.Running())
            QCoreApplication::exec();
        // Success needs every upgrade to succeed and no key to be missing.
        result = mass.AllSucceeded() && missing.isEmpty() ? cliOk : cliFailed;
    }
    QList<TrFwUpRow> rows = mass.Rows();
    rows += missing;
    out << '\n';
    PrintTable(out, rows);
    if (p.isSet(QStringLiteral("report"))) {
        QString why;
        // A report that cannot be written makes the exit cliFailed even when every upgrade
        // succeeded.
        if (!SaveFwUpReport(p.value(QStringLiteral("report")), rows, &why)) {
            err << "mirdo-cli upgrade: " << why << '\n';
            return cliFailed;
        }
    }
    return result;
}
