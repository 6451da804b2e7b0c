// Building the parameter grid for a large catalog: 500 commands in 25
// categories (five of them nested and closed), one to four parameters each,
// all three editor kinds. Measures, each as the median of several runs:
//   orders  refilling the device's query orders from the catalog file
//   build   GridRowsBuild (categories read, rows made, view state applied)
//           plus the first synchronous paint of the shown grid
//   read    a whole click-to-read start (DevParamsQuery: orders refilled,
//           grid built, visible reads queued) plus the first paint
// The last line is the build figure.
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "catalog/uDmDatabase.h"
#include "comm/uDevice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCatgs = 25;
constexpr int kCmdsPerCatg = 20;
constexpr int kRuns = 9;

void FillCatalog(const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
    db.setDatabaseName(file);
    db.open();
    db.transaction();
    QSqlQuery q(db);
    for (int c = 0; c < kCatgs; ++c) {
        // Every fifth category sits, closed, under the one before it.
        const bool nested = c % 5 == 4;
        q.prepare("INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, catg_own_category, "
                  "catg_order, catg_expand) VALUES (?, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(QStringLiteral("Catg%1").arg(c, 2, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("分类%1").arg(c));
        q.addBindValue(QStringLiteral("Category %1").arg(c));
        q.addBindValue(QStringLiteral("Hint of category %1").arg(c));
        q.addBindValue(nested ? QStringLiteral("Catg%1").arg(c - 1, 2, 10, QLatin1Char('0')) : QStringLiteral("Dev"));
        q.addBindValue(c);
        q.addBindValue(nested ? 0 : 1);
        q.exec();
        for (int k = 0; k < kCmdsPerCatg; ++k) {
            const QString cmd = QStringLiteral("C%1X%2").arg(c).arg(k);
            q.prepare("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)");
            q.addBindValue(cmd);
            q.addBindValue(QStringLiteral("Catg%1").arg(c, 2, 10, QLatin1Char('0')));
            q.addBindValue(k);
            q.exec();
            const int params = 1 + (c * kCmdsPerCatg + k) % 4;
            for (int p = 0; p < params; ++p) {
                static const char *const types[] = {"TcxTextEditProperties", "TcxComboBoxProperties",
                                                    "TcxRadioGroupProperties", "TcxTextEditProperties"};
                q.prepare("INSERT INTO param (param_own_cmd, param_order, param_name, param_caption, "
                          "param_caption_en, param_hint, param_type, param_optional, param_def) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
                q.addBindValue(cmd);
                q.addBindValue(p);
                q.addBindValue(QStringLiteral("p%1").arg(p));
                q.addBindValue(QStringLiteral("参数%1").arg(p));
                q.addBindValue(QStringLiteral("Parameter %1").arg(p));
                q.addBindValue(QStringLiteral("What parameter %1 of %2 does").arg(p).arg(cmd));
                q.addBindValue(QString::fromLatin1(types[(p + k) % 4]));
                q.addBindValue(QStringLiteral("ON,OFF,AUTO,9600,115200"));
                q.addBindValue(QStringLiteral("ON"));
                q.exec();
            }
        }
    }
    db.commit();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("data.db"));
    TDmDatabase db(file);
    FillCatalog(file);

    TDevice dev;
    dev.DsMac = QStringLiteral("0A1B2C3D4E5F");
    TParamGrid grid;
    grid.SetCatalog(&db);
    grid.resize(800, 900);
    grid.show();
    QApplication::processEvents();

    TParamWorkflows flows(&grid, nullptr);
    flows.SetCatalog(&db);
    std::vector<double> orders, build, read;
    int rows = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        dev.ClearOrders();
        db.DefQueryOrders(dev.Orders);
        orders.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        grid.GridRowsBuild(&dev);
        grid.viewport()->repaint();
        build.push_back(t.nsecsElapsed() / 1e6);
        rows = static_cast<int>(grid.Rows().size());
        QApplication::processEvents();

        t.restart();
        flows.DevParamsQuery(&dev);
        grid.viewport()->repaint();
        read.push_back(t.nsecsElapsed() / 1e6);
        QApplication::processEvents();
    }
    std::printf("commands: %d, grid rows: %d, runs: %d\n", dev.Orders.Count(), rows, kRuns);
    std::printf("query_orders_500: ms=%.1f\n", Median(orders));
    std::printf("read_start_500: ms=%.1f (queued %d)\n", Median(read), dev.Queue.Count());
    std::printf("grid_build_500: ms=%.1f\n", Median(build));
    return 0;
}
