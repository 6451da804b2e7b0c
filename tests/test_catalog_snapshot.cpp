// The catalog snapshot on real SQLite files: where each category is placed
// and why, odd rows (missing captions, unknown editor kinds, quoted choices),
// the query order against the catalog's own join, and when it is read again.
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "catalogfixture.h"
#include "testcatalog.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

Q_DECLARE_METATYPE(TCatgPlace)

namespace {

const QString kText = QStringLiteral("TcxTextEditProperties");
const QString kCombo = QStringLiteral("TcxComboBoxProperties");
const QString kRadio = QStringLiteral("TcxRadioGroupProperties");

// "name:owner:order" per category.
void AddCatgs(TTestCatalog &cat, const QString &spec)
{
    for (const QString &c : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = c.split(QLatin1Char(':'));
        cat.Catg(f.at(0), f.at(1), f.value(2, QStringLiteral("1")).toDouble());
    }
}

QString NameOf(const TCatalogSnapshot &s, int i)
{
    return i < 0 ? QStringLiteral("-") : s.Catgs().at(i).sName;
}

QStringList Names(const TCatalogSnapshot &s, const QList<int> &idx)
{
    QStringList out;
    for (int i : idx)
        out << s.Catgs().at(i).sName;
    return out;
}

} // namespace

class TestCatalogSnapshot : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void treeLists();
    void oddRows();
    void queryOrderMatchesJoin();
    void readOncePerFileVersion();
    void unreadableFiles();
};

void TestCatalogSnapshot::placement_data()
{
    QTest::addColumn<QString>("catgs");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<TCatgPlace>("place");
    QTest::addColumn<QString>("parent"); // the row it hangs under ("-": none)
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("read");

    QTest::newRow("top level") << "Net:Dev" << "Net" << cpDevice << "-" << 1 << true;
    QTest::newRow("child after its parent") << "Net:Dev Lan:Net" << "Lan" << cpParent << "Net" << 2 << true;
    QTest::newRow("missing parent") << "Net:Dev Orphan:Nowhere" << "Orphan" << cpTopMissingParent << "-" << -1 << false;
    // Rows are found without regard to case: the grid hangs Sub under Net,
    // but the query joins exact names, so Sub's commands are not read.
    QTest::newRow("owner differs in case") << "Net:Dev Sub:net" << "Sub" << cpParent << "Net" << -1 << false;
    // Catalog order is by owner name: LoopB (owned by LoopA) comes first, when
    // no LoopA row exists yet; LoopA then hangs under LoopB. Neither is read.
    QTest::newRow("owners loop") << "LoopA:LoopB LoopB:LoopA" << "LoopA" << cpParent << "LoopB" << -2 << false;
    QTest::newRow("loop, the other one") << "LoopA:LoopB LoopB:LoopA" << "LoopB" << cpTopParentLater << "-" << -2
                                         << false;
    QTest::newRow("below a loop") << "LoopA:LoopB LoopB:LoopA X:LoopA" << "X" << cpTopParentLater << "-" << -2 << false;
    QTest::newRow("ancestor missing") << "Mid:Gone Leaf:Mid" << "Leaf" << cpParent << "Mid" << -1 << false;
    QTest::newRow("fifth level") << "A1:Dev A2:A1 A3:A2 A4:A3 A5:A4" << "A5" << cpParent << "A4" << 5 << true;
    // Deeper than the query reads: shown where it belongs, never read.
    QTest::newRow("sixth level") << "A1:Dev A2:A1 A3:A2 A4:A3 A5:A4 A6:A5" << "A6" << cpParent << "A5" << 6 << false;
    QTest::newRow("below the sixth level") << "A1:Dev A2:A1 A3:A2 A4:A3 A5:A4 A6:A5 A7:A6" << "A7" << cpParent
                                           << "A6" << 7 << false;
    // Catalog order is by owner name: "Basic" sorts before "Dev", so Serial
    // comes before the row of Basic exists. Its commands are still read.
    QTest::newRow("parent later in order") << "Basic:Dev Serial:Basic" << "Serial" << cpTopParentLater << "-" << 2
                                           << true;
    QTest::newRow("same name but for case") << "Net:Dev:1 NET:Dev:2" << "NET" << cpSharedRow << "Net" << 1 << true;
    QTest::newRow("child of a shared row") << "Net:Dev:1 NET:Dev:2 Wifi:NET" << "Wifi" << cpParent << "Net" << 2
                                           << true;
    QTest::newRow("owned by its own row") << "SUB:Dev Sub:SUB" << "Sub" << cpSharedRow << "SUB" << 2 << true;
}

void TestCatalogSnapshot::placement()
{
    QFETCH(QString, catgs);
    QFETCH(QString, subject);
    QFETCH(TCatgPlace, place);
    QFETCH(QString, parent);
    QFETCH(int, depth);
    QFETCH(bool, read);
    TTestCatalog cat;
    AddCatgs(cat, catgs);
    cat.Cmd("CMD", subject, 1);
    cat.Param("CMD", 1, "v", kText);
    const auto snap = cat.Db().Snapshot();
    const int i = snap->CatgIndex(subject);
    QVERIFY(i >= 0);
    const TrCatgPlacement &p = snap->Catgs().at(i).Placement;
    QCOMPARE(p.Place, place);
    QCOMPARE(NameOf(*snap, snap->CatgRowIndex(p.iParent)), parent);
    QCOMPARE(p.iDepth, depth);
    QCOMPARE(p.bCmdsRead, read);
    QCOMPARE(IsTopLevelPlace(p.Place), parent == "-" && place != cpDevice);
    // Its command becomes a query order exactly when the category is read.
    TOrders orders;
    cat.Db().DefQueryOrders(orders);
    QCOMPARE(orders.FindQueryCmd("CMD") != nullptr, read);
    QCOMPARE(snap->Cmds().at(snap->CmdIndex("CMD")).bRead, read);
    if (depth == -2)
        QVERIFY2(p.sLoop.startsWith(subject + " -> ") && p.sLoop.count(" -> ") >= 2, qPrintable(p.sLoop));
}

// The rows under the device row, at the top level and under each category,
// as lists of names; a shared row's commands and sub-categories go to the
// category that makes the row.
void TestCatalogSnapshot::treeLists()
{
    TTestCatalog cat;
    AddCatgs(cat, "Net:Dev:2 Basic:Dev:1 Serial:Basic Lan:Net:2 Wan:Net:1 NET:Dev:3 Orphan:Gone");
    cat.Cmd("WANN", "Wan", 1);
    cat.Cmd("NETA", "NET", 1);
    cat.Cmd("NETB", "Net", 2);
    cat.Cmd("netb", "Net", 3); // the same row name as NETB: no row of its own
    const auto snap = cat.Db().Snapshot();
    QCOMPARE(Names(*snap, snap->DeviceCatgs()), (QStringList{"Basic", "Net"}));
    QCOMPARE(Names(*snap, snap->TopCatgs()), (QStringList{"Serial", "Orphan"}));
    const TrCatalogCatg &net = snap->Catgs().at(snap->CatgIndex("Net"));
    QCOMPARE(Names(*snap, net.Children), (QStringList{"Wan", "Lan"}));
    QStringList netCmds;
    for (int i : net.Cmds)
        netCmds << snap->Cmds().at(i).sWord;
    QCOMPARE(netCmds, (QStringList{"NETB", "NETA"}));
    QVERIFY(snap->Catgs().at(snap->CatgIndex("NET")).Cmds.isEmpty());
    const TrCatalogCmd &dup = snap->Cmds().at(snap->CmdIndex("netb"));
    QVERIFY(dup.bRead);
    QVERIFY(!dup.bOwnRow);
    QCOMPARE(snap->Catgs().at(snap->CatgIndex("Wan")).Cmds.size(), 1);
}

void TestCatalogSnapshot::oddRows()
{
    TTestCatalog cat;
    cat.Exec("INSERT INTO category (catg_name, catg_own_category, catg_order, catg_expand) VALUES "
             "('Bare', 'Dev', 1, NULL), ('Two', 'Dev', 2, ' 2 '), ('Word', 'Dev', 3, 'yes'), ('Zero', 'Dev', 4, 0), "
             "('Empty', 'Dev', 5, '')");
    cat.Cmd("ODD", "Bare", 1);
    cat.Exec("INSERT INTO param (param_name, param_type, param_optional, param_def, param_own_cmd, param_order) VALUES "
             "('list', 'TcxComboBoxProperties', '\"No parity\",Odd,\"a\"\"b\"', 'Odd', 'ODD', 1), "
             "('radio', 'TcxRadioGroupProperties', '\"a b\",c', 'c', 'ODD', 2), "
             "('spin', 'TcxSpinEditProperties', '1,2', '1', 'ODD', 3), "
             "('none', NULL, NULL, NULL, 'ODD', 4), "
             "('', 'TcxTextEditProperties', '', '', 'ODD', 5), "
             "('list', 'TcxTextEditProperties', '', 'second', 'ODD', 6), "
             "('stray', 'TcxTextEditProperties', '', '', 'NOSUCH', 1)");
    cat.Cmd("EMPTY", "Two", 1);
    const auto snap = cat.Db().Snapshot();

    const TrCatalogCatg &bare = snap->Catgs().at(snap->CatgIndex("Bare"));
    QCOMPARE(bare.sCaption, QString());
    QCOMPARE(bare.sCaptionEn, QString());
    QVERIFY(!bare.bExpanded);
    QVERIFY(snap->Catgs().at(snap->CatgIndex("Two")).bExpanded);
    QVERIFY(!snap->Catgs().at(snap->CatgIndex("Word")).bExpanded);
    QVERIFY(!snap->Catgs().at(snap->CatgIndex("Zero")).bExpanded);
    QVERIFY(!snap->Catgs().at(snap->CatgIndex("Empty")).bExpanded);

    const TrCatalogCmd &odd = snap->Cmds().at(snap->CmdIndex("ODD"));
    QStringList names;
    for (const TrCatalogParam &p : odd.Params)
        names << p.sName;
    // Unnamed rows are left out; of two rows with one name the first counts.
    QCOMPARE(names, (QStringList{"list", "radio", "spin", "none"}));
    const TrCatalogParam &list = odd.Params.at(0);
    QCOMPARE(list.Editor, ceCombo);
    QCOMPARE(list.Choices, (QStringList{"No parity", "Odd", "a\"b"}));
    QCOMPARE(list.sDef, QString("Odd"));
    const TrCatalogParam &radio = odd.Params.at(1);
    QCOMPARE(radio.Editor, ceRadio);
    QCOMPARE(radio.Choices, (QStringList{"\"a", "b\"", "c"}));
    QCOMPARE(odd.Params.at(2).Editor, ceOther);
    QVERIFY(odd.Params.at(2).Choices.isEmpty());
    QCOMPARE(odd.Params.at(3).Editor, ceOther);
    QCOMPARE(odd.Params.at(3).sCaptionEn, QString());
    // Every row stays in the table view, for the check.
    QCOMPARE(snap->ParamRows().size(), 7);

    TOrders orders;
    snap->DefQueryOrders(orders);
    QCOMPARE(OrderList(orders), (QStringList{"ODD@Bare(list,radio,spin,none)", "EMPTY@Two()"}));
    const TQueryOrder *o = orders.FindQueryCmd("ODD");
    QCOMPARE(o->Params.GetItem(0)->sParamOptional, QString("\"No parity\",Odd,\"a\"\"b\""));
    QCOMPARE(o->Params.GetItem(0)->sParamDef, QString("Odd"));
}

// The query order is worked out in the program; the catalog's own join
// (QueryCCP) says what it must be. Equal orders, commands of a category and of
// its sub-categories, and commands without parameters mixed.
void TestCatalogSnapshot::queryOrderMatchesJoin()
{
    TTestCatalog cat;
    cat.Begin();
    AddCatgs(cat, "B:Dev:2 A:Dev:1 A1:A:2 A2:A:1 A21:A2:1 A211:A21:1 A2111:A211:1 A21111:A2111:1 C:Dev:2");
    int n = 0;
    for (const QString catg : {"A", "A1", "A2", "A21", "A211", "A2111", "A21111", "B", "C"}) {
        for (int k = 0; k < 3; ++k) {
            const QString word = QStringLiteral("W%1").arg(++n);
            cat.Cmd(word, catg, (n * 7) % 3); // equal orders on purpose
            for (int j = 0; j < k; ++j)
                cat.Param(word, (j * 5 + n) % 4, QStringLiteral("p%1").arg(j), kText);
        }
    }
    cat.Commit();
    TOrders orders;
    cat.Db().DefQueryOrders(orders);

    QStringList fromJoin;
    QString last;
    QSqlQuery &q = cat.Db().QueryCCP();
    const int iCmd = q.record().indexOf("cmd_name");
    const int iCatg = q.record().indexOf("cmd_own_category");
    const int iParam = q.record().indexOf("param_name");
    QHash<QString, QStringList> params;
    QStringList words;
    while (q.next()) {
        const QString w = q.value(iCmd).toString();
        if (w.isEmpty())
            continue;
        if (!params.contains(w)) {
            words << w + "@" + q.value(iCatg).toString();
            params[w];
        }
        if (!q.value(iParam).toString().isEmpty())
            params[w] << q.value(iParam).toString();
    }
    for (const QString &w : words)
        fromJoin << QStringLiteral("%1(%2)").arg(w, params.value(w.section('@', 0, 0)).join(','));
    QCOMPARE(OrderList(orders), fromJoin);
    QCOMPARE(orders.Count(), 3 * 8); // A21111 lies six levels down
}

void TestCatalogSnapshot::readOncePerFileVersion()
{
    TTestCatalog cat;
    cat.Catg("Net", "Dev", 1);
    cat.Cmd("WANN", "Net", 1);
    const auto first = cat.Db().Snapshot();
    QCOMPARE(cat.Db().Snapshot(), first); // nothing changed: the same snapshot
    // Another program writes to the file: read again.
    cat.Cmd("LANN", "Net", 2);
    const auto second = cat.Db().Snapshot();
    QVERIFY(second != first);
    QVERIFY(second->CmdIndex("LANN") >= 0);
    QCOMPARE(first->CmdIndex("LANN"), -1); // a held snapshot does not change
    // This module writes an option: read again.
    cat.Db().InsOptItem("snap_test", QStringLiteral("v"), "c", "SYS");
    const auto third = cat.Db().Snapshot();
    QVERIFY(third != second);
    QCOMPARE(third->OptStr("snap_test"), QString("v"));
    QCOMPARE(third->OptStr("website"), cat.Db().QueryOptStr("website"));
    QCOMPARE(third->OptBool("fw_up_enable"), cat.Db().QueryOptBool("fw_up_enable"));
}

void TestCatalogSnapshot::unreadableFiles()
{
    QTemporaryDir dir;
    const QString text = dir.filePath("text.db");
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("no database here\n").repeated(300));
    }
    TDmDatabase db(text, omReadOnly);
    try {
        (void)db.Snapshot();
        QFAIL("a file that is no database gave a snapshot");
    } catch (const ECatalogError &e) {
        QCOMPARE(e.sDbFile(), text);
        QVERIFY2(e.Message().contains(text) && e.Message().contains("not a database"), qPrintable(e.Message()));
    }

    const QString other = dir.filePath("other.db");
    {
        TRawDb raw(other);
        QVERIFY(raw.Exec("CREATE TABLE cmd (cmd_name, cmd_own_category, cmd_order)"));
        QVERIFY(raw.Exec("INSERT INTO cmd VALUES ('VER', 'Info', 1)"));
    }
    TDmDatabase partial(other, omReadOnly);
    QVERIFY_THROWS_EXCEPTION(ECatalogError, partial.Snapshot());
    QList<TrCatalogTableError> errors;
    const TCatalogSnapshot snap = TCatalogSnapshot::Read(partial, errors);
    QStringList tables;
    for (const TrCatalogTableError &e : errors) {
        QVERIFY2(e.sEngineMsg.contains("no such table"), qPrintable(e.sEngineMsg));
        tables << e.sTable;
    }
    QCOMPARE(tables, (QStringList{"category", "param", "perform", "option"}));
    QCOMPARE(snap.Cmds().size(), 1);
    QCOMPARE(snap.Cmds().at(0).iCatg, -1);
    QVERIFY(snap.QueryCmds().isEmpty());
}

QTEST_GUILESS_MAIN(TestCatalogSnapshot)
#include "test_catalog_snapshot.moc"
