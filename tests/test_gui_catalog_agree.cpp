// One catalog file, three readers: the parameter grid, the catalog check and
// `mirdo-cli catalog --json` must place every category alike, and the check
// must name exactly the categories the grid shows at the top level.
#include "app/uDevRows.h"
#include "app/uParamGrid.h"
#include "catalog/uCatalogCheck.h"
#include "catalog/uCatalogSnapshot.h"
#include "recordingtrx.h"
#include "testcatalog.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

const QString kTop = QStringLiteral("<top>");
const QString kDevice = QStringLiteral("<device>");

// Category name -> the category row it hangs under, kDevice or kTop.
using TParents = QMap<QString, QString>;

void JsonParents(const QJsonObject &node, const QString &parent, TParents &out)
{
    for (const QJsonValue &v : node["categories"].toArray()) {
        const QJsonObject c = v.toObject();
        out.insert(c["name"].toString(), parent);
        JsonParents(c, c["name"].toString(), out);
    }
}

} // namespace

class TestGuiCatalogAgree : public QObject {
    Q_OBJECT
private slots:
    void readersAgreeOnPlacement();
};

void TestGuiCatalogAgree::readersAgreeOnPlacement()
{
    TTestCatalog cat;
    // One of each: under the device row, under a parent, parent later in the
    // order, missing parent, owner in other case, loop, broken chain, five and
    // six levels, a name shared but for case.
    cat.Catg("Net", "Dev", 1);
    cat.Catg("Lan", "Net", 1);
    cat.Catg("Basic", "Dev", 2);
    cat.Catg("Serial", "Basic", 1);
    cat.Catg("Orphan", "Nowhere", 1);
    cat.Catg("Sub", "net", 1);
    cat.Catg("LoopA", "LoopB", 1);
    cat.Catg("LoopB", "LoopA", 1);
    cat.Catg("Mid", "Gone", 1);
    cat.Catg("Leaf", "Mid", 1);
    // Owners sort after "Net", so each row comes after its parent's.
    cat.Catg("Z2", "Net", 2);
    cat.Catg("Z3", "Z2", 1);
    cat.Catg("Z4", "Z3", 1);
    cat.Catg("Z5", "Z4", 1);
    cat.Catg("Z6", "Z5", 1);
    cat.Catg("Z7", "Z6", 1);
    cat.Catg("NET", "Dev", 3);
    const QStringList all{"Net", "Lan", "Basic", "Serial", "Orphan", "Sub", "LoopA", "LoopB",
                          "Mid", "Leaf", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7"};
    for (const QString &c : all) {
        cat.Cmd("C_" + c, c, 1);
        cat.Param("C_" + c, 1, "v", "TcxTextEditProperties", {}, "1");
    }

    // The grid.
    TRecordingTrx trx;
    TParamGrid grid;
    grid.SetSend(&trx);
    grid.SetCatalog(&cat.Db());
    TDevice *dev = trx.AddTestDev(1);
    cat.Db().DefQueryOrders(dev->Orders);
    grid.GridRowsBuild(dev);
    const QString devRow = GetDevRowName(dev->DsMac);
    TParents fromGrid;
    for (const QString &c : all) {
        const TGridRow *row = grid.GridRowByName(GetCatgRowName(c));
        QVERIFY2(row, qPrintable(c));
        const TGridRow *p = row->Parent();
        fromGrid.insert(c, !p ? kTop : p->sName == devRow ? kDevice : p->sName.mid(QString("cxGrid_Catg_").size()));
    }
    // A shared row is one row: it has no place of its own.
    QCOMPARE(grid.GridRowByName(GetCatgRowName("NET")), grid.GridRowByName(GetCatgRowName("Net")));

    // What the rules say, spelled out once here: a row hangs under its owner's
    // row (found without regard to case) when that row was made before it.
    const TParents expected{{"Net", kDevice}, {"Lan", "Net"},   {"Basic", kDevice}, {"Serial", kTop},
                            {"Orphan", kTop}, {"Sub", "Net"},   {"LoopA", "LoopB"}, {"LoopB", kTop},
                            {"Mid", kTop},    {"Leaf", "Mid"},  {"Z2", "Net"},      {"Z3", "Z2"},
                            {"Z4", "Z3"},     {"Z5", "Z4"},     {"Z6", "Z5"},       {"Z7", "Z6"}};
    QCOMPARE(fromGrid, expected);

    // The command line.
    QProcess p;
    p.start(testsupport::Program("mirdo-cli"), {"catalog", "--catalog", cat.File(), "--json"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    TParents fromCli;
    JsonParents(root["device"].toObject(), kDevice, fromCli);
    JsonParents(root["top_level"].toObject(), kTop, fromCli);
    QCOMPARE(fromCli, expected);

    // The check: a category is said to be shown at the top level exactly when
    // the grid shows it there; every category whose command the orders leave
    // out is reported, and no other.
    QSet<QString> saidTop;
    QSet<QString> cmdsNotRead;
    for (const TCatalogIssue &i : CheckCatalog(cat.Db())) {
        if (i.sTable == "category" && i.sProblem.contains("top level"))
            saidTop.insert(i.sRow);
        if (i.sTable == "cmd" && i.sProblem.contains("never read"))
            cmdsNotRead.insert(i.sRow.mid(2));
    }
    QSet<QString> gridTop;
    QSet<QString> notOrdered;
    for (const QString &c : all) {
        if (fromGrid.value(c) == kTop)
            gridTop.insert(c);
        if (!dev->Orders.FindQueryCmd("C_" + c))
            notOrdered.insert(c);
    }
    QCOMPARE(saidTop, gridTop);
    QCOMPARE(cmdsNotRead, notOrdered);
    QCOMPARE(notOrdered, (QSet<QString>{"Orphan", "Sub", "LoopA", "LoopB", "Mid", "Leaf", "Z6", "Z7"}));
}

QTEST_MAIN(TestGuiCatalogAgree)
#include "test_gui_catalog_agree.moc"
