// How long building a device's query orders from the catalog takes
// (TDmDatabase::DefQueryOrders, run on every parameter read of a device), on a
// generated catalog of 500 commands with one to five parameters each, spread
// over categories up to five levels deep.
//
// The figure is the median, over 25 runs, of the processor time the calling
// thread spends in DefQueryOrders (it does no file I/O once the pages are
// cached, so this is its whole cost). DefQueryOrders builds the orders from
// the catalog snapshot, which is read again only when the file changed; the
// line before the figure gives what reading the snapshot itself costs (on
// start-up and after every change of the file). Wall-clock times are printed on the line
// before: on a shared, busy machine they also count the time the thread waits
// for a processor, which says nothing about the catalog code.

#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "model/uOrder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

namespace {

constexpr int kCommands = 500;
constexpr int kRuns = 25;

bool Fill(const QString &file, int &categories, int &params)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("BEGIN"));
        // 7 top-level categories, each with 3 children; the first child of each
        // goes three levels further down (5 levels in all).
        QStringList leafs;
        auto addCatg = [&](const QString &name, const QString &owner, int order) {
            q.prepare(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_caption_en, "
                                     "catg_own_category, catg_order, catg_expand) VALUES (?, ?, ?, ?, ?, 1)"));
            q.addBindValue(name);
            q.addBindValue(name);
            q.addBindValue(name);
            q.addBindValue(owner);
            q.addBindValue(order);
            ok = ok && q.exec();
            leafs << name;
            ++categories;
        };
        for (int t = 0; t < 7; ++t) {
            const QString top = QStringLiteral("Top%1").arg(t);
            addCatg(top, QStringLiteral("Dev"), t);
            for (int c = 0; c < 3; ++c) {
                QString owner = top;
                const QString child = QStringLiteral("%1Sub%2").arg(top).arg(c);
                addCatg(child, owner, c);
                if (c == 0) {
                    owner = child;
                    for (int level = 3; level <= 5; ++level) {
                        const QString deep = QStringLiteral("%1L%2").arg(child).arg(level);
                        addCatg(deep, owner, 0);
                        owner = deep;
                    }
                }
            }
        }
        const QStringList names{QStringLiteral("mode"), QStringLiteral("address"), QStringLiteral("port"),
                                QStringLiteral("status"), QStringLiteral("time")};
        for (int i = 0; i < kCommands; ++i) {
            const QString cmd = QStringLiteral("CMD%1").arg(i);
            q.prepare(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"));
            q.addBindValue(cmd);
            q.addBindValue(leafs.at(i % leafs.size()));
            q.addBindValue(kCommands - i);
            ok = ok && q.exec();
            const int count = 1 + (i * 7) % 5;
            for (int p = 0; p < count; ++p) {
                q.prepare(QStringLiteral("INSERT INTO param (param_name, param_caption, param_caption_en, "
                                         "param_hint, param_type, param_optional, param_def, param_own_cmd, "
                                         "param_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
                q.addBindValue(names.at(p));
                q.addBindValue(names.at(p));
                q.addBindValue(names.at(p));
                q.addBindValue(QStringLiteral("hint of %1").arg(names.at(p)));
                q.addBindValue(QStringLiteral("TcxComboBoxProperties"));
                q.addBindValue(QStringLiteral("ON,OFF,AUTO"));
                q.addBindValue(QStringLiteral("ON"));
                q.addBindValue(cmd);
                q.addBindValue(p);
                ok = ok && q.exec();
                ++params;
            }
        }
        ok = ok && q.exec(QStringLiteral("COMMIT"));
        if (!ok)
            std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString file = dir.filePath(QStringLiteral("data.db"));
    try {
        { TDmDatabase create(file); }
        int categories = 0;
        int params = 0;
        if (!Fill(file, categories, params))
            return 1;
        TDmDatabase db(file);
        TOrders orders;
        db.DefQueryOrders(orders); // warm the page cache
        if (orders.Count() != kCommands) {
            std::fprintf(stderr, "expected %d orders, got %d\n", kCommands, orders.Count());
            return 1;
        }
        std::vector<double> ms;
        std::vector<double> cpuMs; // this thread's processor time: less disturbed by a busy machine
        for (int run = 0; run < kRuns; ++run) {
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            QElapsedTimer t;
            t.start();
            db.DefQueryOrders(orders);
            ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            cpuMs.push_back(static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e3 +
                            static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e6);
        }
        std::vector<double> readCpuMs;
        for (int run = 0; run < kRuns; ++run) {
            timespec c0{}, c1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
            const TCatalogSnapshot snap = TCatalogSnapshot::Read(db);
            snap.DefQueryOrders(orders);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
            readCpuMs.push_back(static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e3 +
                                static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpuMs.begin(), cpuMs.end());
        std::sort(readCpuMs.begin(), readCpuMs.end());
        out << "catalog: " << categories << " categories, " << kCommands << " commands, " << params
            << " parameters; " << kRuns << " runs; wall clock min " << QString::number(ms.front(), 'f', 2)
            << " ms, median " << QString::number(ms[ms.size() / 2], 'f', 2) << " ms, max "
            << QString::number(ms.back(), 'f', 2) << " ms\n";
        out << "catalog read into a snapshot, then orders: median "
            << QString::number(readCpuMs[readCpuMs.size() / 2], 'f', 2) << " ms (processor time)\n";
        out << "catalog_orders_ms: " << QString::number(cpuMs[cpuMs.size() / 2], 'f', 2) << '\n';
    } catch (const ECatalogError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
