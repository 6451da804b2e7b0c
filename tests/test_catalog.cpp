// The catalog module on real SQLite files: file choice, schema, column
// migration, default options, option lookups, the category-command-parameter
// query and the query orders built from it, and engine errors.
#include "catalog/uRowNames.h"
#include "catalog/uDmDatabase.h"
#include "catalogfixture.h"
#include "model/uOrder.h"
#include "support/uGlobals.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class TestCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newInstallation();
    void defaultOptions_data();
    void defaultOptions();
    void productNameDefault();
    void fileChoice_data();
    void fileChoice();
    void oldEthCareCompletedInPlace();
    void changedOptionSurvivesRestart();
    void optionBool_data();
    void optionBool();
    void missingOptionLeavesOutUnchanged();
    void secondStartAddsNothing();
    void fieldExistAndMigration();
    void quotesStoredUnchanged();
    void fiveCategoryLevels();
    void severalParamRowsOneOrder();
    void sharedParamNamesKept();
    void orderOfRows();
    void cursorsAreIndependent();
    void lookupsReleaseTheFile();
    void engineErrors_data();
    void engineErrors();
    void failingStatementAfterStart();
    void readOnlyWritesNothing();
    void setDatabaseSwitchesFile();
    void catgRowName();
    void busyHookBracketsEveryStatement();

private:
    // Every test file lives in FDir, which init recreates, so each test starts with an empty
    // directory.
    QString Path(const QString &name) const { return FDir->filePath(name); }
    // A copy of a catalog that a start-up made on a new file (starting on it
    // again writes nothing, which keeps the tests quick).
    QString Fresh(const QString &name = QStringLiteral("data.db")) const
    {
        const QString file = Path(name);
        // QFile::copy does not overwrite an existing file, so any leftover file is removed first.
        QFile::remove(file);
        return QFile::copy(FTemplateDir.filePath("new.db"), file) ? file : QString();
    }
    // Lives for the whole test case and holds new.db, the template that every Fresh copy comes
    // from.
    QTemporaryDir FTemplateDir;
    std::unique_ptr<QTemporaryDir> FDir;
};

// Starting a catalog on a new file creates the template. The object goes out of scope at once, so
// the file is closed before any test copies it.
void TestCatalog::initTestCase()
{
    QVERIFY(FTemplateDir.isValid());
    TDmDatabase db(FTemplateDir.filePath("new.db"));
}

void TestCatalog::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TestCatalog::cleanup()
{
    FDir.reset();
}

void TestCatalog::newInstallation()
{
    // With neither file present, data.db is chosen.
    const QString file = TDmDatabase::ChooseDbFile(Path("data.db"), Path("EthCare.db"));
    QCOMPARE(file, Path("data.db"));
    TOrders orders;
    // A stale order, to show that DefQueryOrders clears the list before filling it: the count is 0
    // afterwards on an empty catalog.
    orders.AddQuery("STALE");
    {
        TDmDatabase db(file);
        QCOMPARE(db.sDbFile(), file);
        db.DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 0);
    }
    QVERIFY(QFile::exists(file));
    // Only the chosen file is created; the other name stays absent.
    QVERIFY(!QFile::exists(Path("EthCare.db")));

    TRawDb raw(file);
    QCOMPARE(raw.Tables(), (QStringList{"category", "cmd", "option", "param", "perform"}));
    // Entries are bar-separated and listed in table order, so a column added at start-up, such as
    // catg_caption_en, must come last.
    QCOMPARE(raw.Columns("category"),
             (QStringList{"catg_id|INTEGER|1|<null>|1", "catg_name|varchar|1|<null>|0",
                          "catg_caption|varchar|0|<null>|0", "catg_hint|varchar|0|<null>|0",
                          "catg_own_category|varchar|1|<null>|0", "catg_order|REAL|1|<null>|0",
                          "catg_enable|INTEGER|0|<null>|0", "catg_visible|INTEGER|0|<null>|0",
                          "catg_expand|INTEGER|0|0|0", "catg_caption_en|varchar|0|<null>|0"}));
    QCOMPARE(raw.Columns("cmd"),
             (QStringList{"cmd_id|INTEGER|1|<null>|1", "cmd_name|varchar|1|<null>|0",
                          "cmd_own_category|varchar|1|<null>|0", "cmd_order|REAL|1|<null>|0",
                          "cmd_readonly|INTEGER|1|0|0"}));
    QCOMPARE(raw.Columns("param"),
             (QStringList{"param_id|INTEGER|1|<null>|1", "param_name|varchar|1|<null>|0",
                          "param_caption|varchar|0|<null>|0", "param_hint|varchar|0|<null>|0",
                          "param_type|varchar|0|<null>|0", "param_optional|varchar|0|<null>|0",
                          "param_def|varchar|0|<null>|0", "param_own_cmd|varchar|0|<null>|0",
                          "param_order|REAL|1|<null>|0", "param_caption_en|varchar|0|<null>|0"}));
    QCOMPARE(raw.Columns("perform"),
             (QStringList{"pfm_name|varchar|1|<null>|1", "pfm_caption|varchar|0|<null>|0",
                          "pfm_bolda|INTEGER|1|0|0", "pfm_content|varchar|0|<null>|0", "pfm_order|REAL|1|<null>|0",
                          "pfm_caption_en|varchar|0|<null>|0"}));
    QCOMPARE(raw.Columns("option"),
             (QStringList{"opt_key|varchar|1|<null>|1", "opt_value|varchar|1|<null>|0",
                          "opt_caption|varchar|0|<null>|0", "opt_type|varchar|0|<null>|0"}));
    // The two named UNIQUE constraints really constrain.
    const QString catgSql = raw.Rows("SELECT sql FROM sqlite_master WHERE name = 'category'").value(0);
    const QString cmdSql = raw.Rows("SELECT sql FROM sqlite_master WHERE name = 'cmd'").value(0);
    QVERIFY2(catgSql.contains(QString::fromUtf8("CONSTRAINT \"分类名\" UNIQUE")), qPrintable(catgSql));
    QVERIFY2(cmdSql.contains(QString::fromUtf8("CONSTRAINT \"命令字\" UNIQUE")), qPrintable(cmdSql));
    QVERIFY(raw.AddCatg("Net", "Dev", 1));
    // The same name under the same owner is refused the second time by the UNIQUE constraint.
    QVERIFY(!raw.AddCatg("Net", "Dev", 2));
    QVERIFY(raw.AddCmd("WANN", "Net", 1));
    QVERIFY(!raw.AddCmd("WANN", "Net", 2));
    // The 14 default options, one per row of defaultOptions_data.
    QCOMPARE(raw.Rows("SELECT count(*) FROM option"), QStringList{"14"});
    // Nothing but tables and options: no content rows.
    QCOMPARE(raw.Rows("SELECT (SELECT count(*) FROM param) + (SELECT count(*) FROM perform)"), QStringList{"0"});
}

void TestCatalog::defaultOptions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("type");
    // The key also serves as the row name, so each default option is its own data row.
    auto row = [](const char *key, const char *value, const char *caption, const char *type) {
        QTest::newRow(key) << QString::fromUtf8(key) << QString::fromUtf8(value) << QString::fromUtf8(caption)
                           << QString::fromUtf8(type);
    };
    row("company_name", "Zerva IOT", "公司名称", "OEM");
    row("company_short_name", "Zerva", "公司短名称", "OEM");
    row("website", "https://www.example.com/", "网址", "OEM");
    row("technical_support", "https://www.example.com/support/", "技术支持", "OEM");
    row("product_name", "MIRDO", "产品名称", "OEM");
    row("eth_fw_up_enable", "1", "ETH固件升级（1:启用 0:禁用）", "SYS");
    row("fw_up_enable", "1", "固件升级（1:启用 0:禁用）", "SYS");
    row("use_uart_enable", "1", "通过串口操作（1:启用 0:禁用）", "SYS");
    row("use_udp_enable", "1", "通过网络操作（1:启用 0:禁用）", "SYS");
    row("default_use_udp", "1", "默认用UDP（1:是 0:否）", "SYS");
    row("multi_lang_enable", "1", "切换语言（1:启用 0:禁用）", "SYS");
    row("encfg_enable", "1", "进入配置状态（1:显示 0:隐藏）", "SYS");
    row("entm_enable", "1", "退出配置状态（1:显示 0:隐藏）", "SYS");
    row("auto_send_e", "1", "自动发送 AT+E（1:是 0:否）", "CMD");
}

void TestCatalog::defaultOptions()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, caption);
    QFETCH(QString, type);
    QVERIFY(!Fresh().isEmpty());
    {
        TDmDatabase db(Path("data.db"));
        QCOMPARE(db.QueryOptStr(key), value);
        // Only an exact "1" reads as true, as optionBool shows. This ties each default's boolean
        // reading to its text.
        QCOMPARE(db.QueryOptBool(key), value == "1");
    }
    // A raw read checks that the caption and type were stored too, not only the value.
    TRawDb raw(Path("data.db"));
    QCOMPARE(raw.Rows("SELECT opt_value, opt_caption, opt_type FROM option WHERE opt_key = ?", {key}),
             QStringList{value + "|" + caption + "|" + type});
}

// Uses a new data.db rather than a Fresh copy. The template already holds a product_name row,
// which would hide the default.
void TestCatalog::productNameDefault()
{
    // The default is the program-wide product name as it stands at start-up.
    const QString saved = gsProductName;
    gsProductName = "Configurator X";
    {
        TDmDatabase db(Path("data.db"));
        QCOMPARE(db.QueryOptStr("product_name"), QString("Configurator X"));
    }
    // Restored before the second start. That start finds the row already present and leaves its
    // value.
    gsProductName = saved;
    // An existing row is not touched by a later start with another default.
    TDmDatabase again(Path("data.db"));
    QCOMPARE(again.QueryOptStr("product_name"), QString("Configurator X"));
}

void TestCatalog::fileChoice_data()
{
    QTest::addColumn<bool>("hasData");
    QTest::addColumn<bool>("hasEthCare");
    QTest::addColumn<QString>("chosen");
    // data.db wins whenever it exists; EthCare.db is chosen only when it is alone.
    QTest::newRow("neither") << false << false << "data.db";
    QTest::newRow("data.db only") << true << false << "data.db";
    QTest::newRow("EthCare.db only") << false << true << "EthCare.db";
    QTest::newRow("both") << true << true << "data.db";
}

void TestCatalog::fileChoice()
{
    QFETCH(bool, hasData);
    QFETCH(bool, hasEthCare);
    QFETCH(QString, chosen);
    // Each existing file holds a marker table naming it.
    for (const auto &[present, name] : {std::pair{hasData, QString("data.db")}, {hasEthCare, QString("EthCare.db")}})
        if (present) {
            TRawDb raw(Path(name));
            QVERIFY(raw.Exec("CREATE TABLE marker (n)"));
            QVERIFY(raw.Exec("INSERT INTO marker VALUES (?)", {name}));
        }
    const QString file = TDmDatabase::ChooseDbFile(Path("data.db"), Path("EthCare.db"));
    QCOMPARE(file, Path(chosen));
    { TDmDatabase db(file); }
    // After the start, data.db exists only if it already did or if it was chosen and created.
    QCOMPARE(QFile::exists(Path("data.db")), hasData || chosen == "data.db");
    QCOMPARE(QFile::exists(Path("EthCare.db")), hasEthCare);
    TRawDb raw(file);
    // Five catalog tables, plus the marker when an existing file was completed in place.
    QCOMPARE(raw.Tables().size(), (hasData || hasEthCare) ? 6 : 5);
    if (hasData || hasEthCare)
        QCOMPARE(raw.Rows("SELECT n FROM marker"), QStringList{chosen});
}

void TestCatalog::oldEthCareCompletedInPlace()
{
    // A catalog of an older program: no English caption columns, some content,
    // an option the user switched off, and only a few option rows.
    {
        TRawDb raw(Path("EthCare.db"));
        // Tables are built from SchemaStatements. The start then adds the English caption columns
        // and cmd_readonly, as the checks below show.
        for (const QString &sql : TDmDatabase::SchemaStatements())
            QVERIFY2(raw.Exec(sql), qPrintable(raw.LastError()));
        QVERIFY(raw.Exec("INSERT INTO category (catg_name, catg_caption, catg_own_category, catg_order, catg_expand) "
                         "VALUES ('Net', 'net-zh', 'Dev', 1, 1)"));
        QVERIFY(raw.Exec("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('WANN', 'Net', 1)"));
        QVERIFY(raw.Exec("INSERT INTO param (param_name, param_caption, param_type, param_def, param_own_cmd, "
                         "param_order) VALUES ('mode', 'mode-zh', 'TcxTextEditProperties', 'DHCP', 'WANN', 1)"));
        QVERIFY(raw.Exec("INSERT INTO option VALUES ('default_use_udp', '0', 'mine', 'SYS')"));
        QVERIFY(raw.Exec("INSERT INTO option VALUES ('product_name', 'OLD', '', 'OEM')"));
    }
    const QString file = TDmDatabase::ChooseDbFile(Path("data.db"), Path("EthCare.db"));
    QCOMPARE(file, Path("EthCare.db"));
    TOrders orders;
    {
        TDmDatabase db(file);
        // The user's own value survives the start.
        QCOMPARE(db.QueryOptStr("default_use_udp"), QString("0"));
        QCOMPARE(db.QueryOptStr("product_name"), QString("OLD"));
        // Options missing from the old file are filled in with their defaults.
        QCOMPARE(db.QueryOptStr("use_udp_enable"), QString("1"));
        db.DefQueryOrders(orders);
    }
    QCOMPARE(OrderList(orders), QStringList{"WANN@Net(mode)"});
    QCOMPARE(orders.GetItem(0)->OrderClass(), TOrderClass::Query);
    // The new caption column is empty for the existing parameter row.
    QCOMPARE(static_cast<TQueryOrder *>(orders.GetItem(0))->Params.GetItem(0)->sParamCaptionEn, QString());
    QVERIFY(!QFile::exists(Path("data.db")));
    TRawDb raw(Path("EthCare.db"));
    QVERIFY(raw.Columns("category").last().startsWith("catg_caption_en|"));
    QVERIFY(raw.Columns("param").last().startsWith("param_caption_en|"));
    QVERIFY(raw.Columns("perform").last().startsWith("pfm_caption_en|"));
    // Its commands stay writable: the read-only mark is added with 0.
    QCOMPARE(raw.Columns("cmd").last(), QStringLiteral("cmd_readonly|INTEGER|1|0|0"));
    QCOMPARE(raw.Rows("SELECT cmd_readonly FROM cmd"), QStringList{"0"});
    // Two existing option rows plus twelve filled in make 14.
    QCOMPARE(raw.Rows("SELECT count(*) FROM option"), QStringList{"14"});
    // Filling in options leaves existing rows untouched, caption included.
    QCOMPARE(raw.Rows("SELECT opt_caption FROM option WHERE opt_key = 'default_use_udp'"), QStringList{"mine"});
}

void TestCatalog::changedOptionSurvivesRestart()
{
    const QString file = Path("data.db");
    {
        TDmDatabase db(file);
        // The bool overload stores false as the text "0".
        db.InsOptItem("default_use_udp", false, QString::fromUtf8("默认用UDP（1:是 0:否）"), "SYS");
        QCOMPARE(db.QueryOptStr("default_use_udp"), QString("0"));
    }
    {
        // Changed by hand in a catalog editor while the program was closed.
        TRawDb raw(file);
        QVERIFY(raw.Exec("UPDATE option SET opt_value = 'ACME' WHERE opt_key = 'company_short_name'"));
        QVERIFY(raw.Exec("DELETE FROM option WHERE opt_key = 'website'"));
    }
    // Two starts in a row: the edited value is kept, and the deleted website row comes back with
    // its default each time.
    for (int start = 0; start < 2; ++start) {
        TDmDatabase db(file);
        QCOMPARE(db.QueryOptBool("default_use_udp"), false);
        QCOMPARE(db.QueryOptStr("default_use_udp"), QString("0"));
        QCOMPARE(db.QueryOptStr("company_short_name"), QString("ACME"));
        QCOMPARE(db.QueryOptStr("website"), QString("https://www.example.com/"));
    }
}

void TestCatalog::optionBool_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("1") << "1" << true;
    // Only the exact text "1" is true. There is no trimming, case folding or number parsing, so "
    // 1", "01" and "true" are all false.
    QTest::newRow("0") << "0" << false;
    QTest::newRow("true") << "true" << false;
    QTest::newRow("TRUE") << "TRUE" << false;
    QTest::newRow("blank 1") << " 1" << false;
    QTest::newRow("1 blank") << "1 " << false;
    QTest::newRow("01") << "01" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("2") << "2" << false;
}

void TestCatalog::optionBool()
{
    QFETCH(QString, stored);
    QFETCH(bool, on);
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    db.InsOptItem("eth_fw_up_enable", stored, "cap", "SYS");
    QCOMPARE(db.QueryOptStr("eth_fw_up_enable"), stored);
    QCOMPARE(db.QueryOptBool("eth_fw_up_enable"), on);
    // Seeded with the opposite value, so the check proves QueryOptKeyExist wrote it.
    bool value = !on;
    QVERIFY(db.QueryOptKeyExist("eth_fw_up_enable", value));
    QCOMPARE(value, on);
}

void TestCatalog::missingOptionLeavesOutUnchanged()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    QString text = "keep";
    bool flag = true;
    // A missing key returns false and leaves the output argument as it was.
    QVERIFY(!db.QueryOptKeyExist("no_such_key", text));
    QVERIFY(!db.QueryOptKeyExist("no_such_key", flag));
    QCOMPARE(text, QString("keep"));
    QCOMPARE(flag, true);
    QCOMPARE(db.QueryOptStr("no_such_key"), QString());
    QCOMPARE(db.QueryOptBool("no_such_key"), false);
    // The method returns a reference to a cursor held by db. A missing key gives no row, not an
    // error.
    QSqlQuery &q = db.QueryOpt("no_such_key");
    QVERIFY(!q.next());
    QSqlQuery &q2 = db.QueryOpt("website");
    QVERIFY(q2.next());
    QCOMPARE(q2.value("opt_type").toString(), QString("OEM"));
    // There is exactly one row for website.
    QVERIFY(!q2.next());
}

void TestCatalog::secondStartAddsNothing()
{
    // Starts on a new file, so the first start does all the creating. The two starts after it must
    // leave the dump identical.
    const QString file = Path("data.db");
    { TDmDatabase db(file); }
    QStringList first;
    {
        TRawDb raw(file);
        first = raw.Dump();
    }
    { TDmDatabase db(file); }
    { TDmDatabase db(file); }
    TRawDb raw(file);
    QCOMPARE(raw.Dump(), first);
    // Ten columns: the English caption column was not added a second time.
    QCOMPARE(raw.Columns("category").size(), 10);
}

void TestCatalog::fieldExistAndMigration()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    QVERIFY(db.IsFieldExist("category", "catg_caption_en"));
    QVERIFY(db.IsFieldExist("perform", "pfm_bolda"));
    // A substring of the table's CREATE text counts, as the column check has always worked.
    QVERIFY(db.IsFieldExist("category", "caption"));
    QVERIFY(!db.IsFieldExist("category", "param_name"));
    // A missing table gives false rather than an error.
    QVERIFY(!db.IsFieldExist("no_such_table", "catg_name"));

    db.InsFieldIfNotExist("cmd", "cmd_hint", "varchar");
    // The second call finds the column and adds nothing.
    db.InsFieldIfNotExist("cmd", "cmd_hint", "varchar");
    TRawDb raw(Path("data.db"));
    QCOMPARE(raw.Columns("cmd").filter("cmd_hint").size(), 1);

    // A type that is not a plain type name is refused, and nothing runs.
    QVERIFY_THROWS_EXCEPTION(ECatalogError, db.InsFieldIfNotExist("cmd", "x", "varchar; DROP TABLE param"));
    QVERIFY(raw.Tables().contains("param"));
    QVERIFY(!raw.Columns("cmd").join(",").contains("x|"));
    // Quotes in names stay inside the quoted identifier.
    QVERIFY_THROWS_EXCEPTION(ECatalogError, db.InsFieldIfNotExist("cmd\" ADD evil varchar; --", "y", "varchar"));
    // Five columns after start-up plus cmd_hint make six. Neither refused call added one.
    QCOMPARE(raw.Columns("cmd").size(), 6); // with cmd_readonly, added at start-up
}

void TestCatalog::quotesStoredUnchanged()
{
    const QString key = "it's \"mine\"";
    const QString value = "O'Brien's \"box\"'); DROP TABLE option; --";
    const QString caption = QString::fromUtf8("引号'\"说明");
    QVERIFY(!Fresh().isEmpty());
    {
        TDmDatabase db(Path("data.db"));
        db.InsOptItem(key, value, caption, "O'T");
        QCOMPARE(db.QueryOptStr(key), value);
        // A key that would widen a pasted WHERE clause matches nothing.
        QVERIFY(!db.QueryOpt("x' OR '1'='1").next());
        QVERIFY(!db.QueryOpt("x\" OR \"1\"=\"1").next());

        TRawDb raw(Path("data.db"));
        QVERIFY(raw.AddCatg("Net", "Dev", 1));
        QVERIFY(raw.AddCmd("WANN", "Net", 1));
        // The last two arguments are the options list and the default. Both are read back below
        // unchanged, quotes and all.
        QVERIFY(raw.AddParam("WANN", "mode", 1, "TcxComboBoxProperties", "\"it's\",'b'", "a'b\"c"));
        TOrders orders;
        db.DefQueryOrders(orders);
        QCOMPARE(orders.Count(), 1);
        const TOdrParam *p = static_cast<TQueryOrder *>(orders.GetItem(0))->Params.GetItem(0);
        QCOMPARE(p->sParamDef, QString("a'b\"c"));
        QCOMPARE(p->sParamOptional, QString("\"it's\",'b'"));
    }
    TDmDatabase again(Path("data.db"));
    QCOMPARE(again.QueryOptStr(key), value);
    TRawDb raw(Path("data.db"));
    QCOMPARE(raw.Rows("SELECT opt_caption, opt_type FROM option WHERE opt_key = ?", {key}),
             QStringList{caption + "|O'T"});
    // The 14 defaults plus the one quoted key make 15.
    QCOMPARE(raw.Rows("SELECT count(*) FROM option"), QStringList{"15"});
}

void TestCatalog::fiveCategoryLevels()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        QString owner = "Dev";
        // Six levels are built, each owned by the one before, starting under Dev. Only L1 to L5
        // are read, so commands more than five levels below Dev are left out.
        for (int level = 1; level <= 6; ++level) {
            const QString name = QString("L%1").arg(level);
            QVERIFY(raw.AddCatg(name, owner, 1));
            QVERIFY(raw.AddCmd(QString("C%1").arg(level), name, 1));
            QVERIFY(raw.AddParam(QString("C%1").arg(level), "v", 1));
            owner = name;
        }
        // Not under "Dev" at all: never read.
        QVERIFY(raw.AddCatg("Orphan", "Nowhere", 1));
        QVERIFY(raw.AddCmd("LOST", "Orphan", 1));
        // A command whose category does not exist, and a parameter whose command does not exist.
        // Neither makes an order.
        QVERIFY(raw.AddCmd("NOCATG", "Missing", 1));
        QVERIFY(raw.AddParam("NOSUCHCMD", "v", 1));
    }
    TOrders orders;
    db.DefQueryOrders(orders);
    QCOMPARE(OrderList(orders),
             (QStringList{"C1@L1(v)", "C2@L2(v)", "C3@L3(v)", "C4@L4(v)", "C5@L5(v)"}));
}

void TestCatalog::severalParamRowsOneOrder()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        QVERIFY(raw.AddCatg("Net", "Dev", 1));
        QVERIFY(raw.AddCmd("WANN", "Net", 1));
        // Inserted out of order: param_order decides.
        QVERIFY(raw.AddParam("WANN", "gateway", 4, "TcxTextEditProperties", "", "192.168.0.1"));
        QVERIFY(raw.AddParam("WANN", "mask", 3, "TcxTextEditProperties", "", "255.255.255.0"));
        QVERIFY(raw.AddParam("WANN", "mode", 1, "TcxRadioGroupProperties", "STATIC,DHCP", "STATIC"));
        QVERIFY(raw.AddParam("WANN", "address", 2.5, "TcxTextEditProperties", "", "192.168.0.7"));
    }
    TOrders orders;
    // This order is replaced, not kept beside the catalog's.
    orders.AddQuery("OLD");
    db.DefQueryOrders(orders);
    QCOMPARE(OrderList(orders), QStringList{"WANN@Net(mode,address,mask,gateway)"});
    auto *o = static_cast<TQueryOrder *>(orders.GetItem(0));
    QCOMPARE(o->sCmdWord(), QString("WANN"));
    QCOMPARE(o->sToSendText, TQueryOrder::EncodeToSend("WANN"));
    // The defaults, joined by commas in parameter order.
    QCOMPARE(o->Params.sParamsDef(), QString("STATIC,192.168.0.7,255.255.255.0,192.168.0.1"));
    for (int i = 0; i < o->Params.Count(); ++i) {
        QCOMPARE(o->Params.GetItem(i)->sParamQueried, QString());
        QCOMPARE(o->Params.GetItem(i)->sParamChanged, QString());
    }
    const TOdrParam *mode = o->Params.GetItem(0);
    QCOMPARE(mode->sParamName, QString("mode"));
    QCOMPARE(mode->sParamCaption, QString("mode-zh"));
    QCOMPARE(mode->sParamCaptionEn, QString("mode-en"));
    QCOMPARE(mode->sParamHint, QString("mode-hint"));
    QCOMPARE(mode->sParamType, QString("TcxRadioGroupProperties"));
    QCOMPARE(mode->sParamOptional, QString("STATIC,DHCP"));
    QCOMPARE(mode->GetByIndex(-1), QString("STATIC"));
    QCOMPARE(mode->sParamOwnCmd, QString("WANN"));
    QCOMPARE(o->Params.GetItem(1)->sParamOptional, QString()); // NULL reads as empty
}

void TestCatalog::sharedParamNamesKept()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        QVERIFY(raw.AddCatg("SockA", "Dev", 1));
        QVERIFY(raw.AddCatg("SockB", "Dev", 2));
        for (const QString &cmd : QStringList{"SOCKA", "SOCKB"}) {
            QVERIFY(raw.AddCmd(cmd, cmd == "SOCKA" ? "SockA" : "SockB", 1));
            QVERIFY(raw.AddParam(cmd, "mode", 1));
            QVERIFY(raw.AddParam(cmd, "port", 2));
        }
        // Two commands without parameters.
        QVERIFY(raw.AddCmd("Z", "SockA", 2));
        QVERIFY(raw.AddCmd("RELD", "SockB", 2));
    }
    TOrders orders;
    db.DefQueryOrders(orders);
    // Same parameter names under two commands stay with their own command. Commands without
    // parameters still make orders with an empty list.
    QCOMPARE(OrderList(orders),
             (QStringList{"SOCKA@SockA(mode,port)", "Z@SockA()", "SOCKB@SockB(mode,port)", "RELD@SockB()"}));
    // One cursor row per command and parameter.
    QSqlQuery &q = db.QueryCCP();
    int rows = 0;
    while (q.next())
        ++rows;
    // Two commands with two parameters each give four rows, and the two without parameters one row
    // each, six in all.
    QCOMPARE(rows, 6);
}

void TestCatalog::orderOfRows()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        QVERIFY(raw.AddCatg("Second", "Dev", 2));
        QVERIFY(raw.AddCatg("First", "Dev", 1));
        QVERIFY(raw.AddCatg("SubB", "Second", 2));
        QVERIFY(raw.AddCatg("SubA", "Second", 1));
        QVERIFY(raw.AddCatg("Deep", "SubA", 1));
        QVERIFY(raw.AddCatg("Empty", "Dev", 0.5));
        // Commands of a category with sub-categories come before theirs, by cmd_order.
        QVERIFY(raw.AddCmd("S2", "Second", 2));
        QVERIFY(raw.AddCmd("S1", "Second", 1));
        QVERIFY(raw.AddCmd("B1", "SubB", 1));
        QVERIFY(raw.AddCmd("A1", "SubA", 1));
        QVERIFY(raw.AddCmd("D1", "Deep", 1));
        QVERIFY(raw.AddCmd("F2", "First", 2.5));
        QVERIFY(raw.AddCmd("F1", "First", -1));
        for (const QString &cmd : QStringList{"S2", "S1", "B1", "A1", "D1", "F2", "F1"}) {
            QVERIFY(raw.AddParam(cmd, "b", 2));
            QVERIFY(raw.AddParam(cmd, "a", 1));
        }
    }
    // Categories are taken in catg_order. Within each, its own commands come first in cmd_order
    // (F1 at -1 before F2 at 2.5), then its sub-categories depth first: SubA with Deep before
    // SubB. Empty has no commands and yields nothing.
    const QStringList expected{"F1@First(a,b)", "F2@First(a,b)", "S1@Second(a,b)", "S2@Second(a,b)",
                               "A1@SubA(a,b)",  "D1@Deep(a,b)",  "B1@SubB(a,b)"};
    // Three runs on the same object give the same list, so walking the catalog keeps no state
    // between calls.
    for (int run = 0; run < 3; ++run) {
        TOrders orders;
        db.DefQueryOrders(orders);
        QCOMPARE(OrderList(orders), expected);
    }
    // The cursor others walk holds the same rows in the same order, with the
    // category levels (catg_* of the top level read by name).
    QStringList rows;
    QSqlQuery &q = db.QueryCCP();
    while (q.next())
        if (!q.value("cmd_name").isNull())
            rows << QString("%1.%2@%3").arg(q.value("cmd_name").toString(), q.value("param_name").toString(),
                                             q.value("catg_name").toString());
    QCOMPARE(rows, (QStringList{"F1.a@First", "F1.b@First", "F2.a@First", "F2.b@First", "S1.a@Second",
                                "S1.b@Second", "S2.a@Second", "S2.b@Second", "A1.a@Second", "A1.b@Second",
                                "D1.a@Second", "D1.b@Second", "B1.a@Second", "B1.b@Second"}));
    QVERIFY(q.record().indexOf("catg_caption_en") >= 0);
    QVERIFY(q.record().indexOf("param_caption_en") >= 0);
}

void TestCatalog::cursorsAreIndependent()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        for (int i = 0; i < 20; ++i)
            QVERIFY(raw.AddCatg(QString("C%1").arg(i), "Dev", i));
        // Inserted with Z first, to show that the cursor sorts by pfm_order, so VER at 1 comes
        // first.
        QVERIFY(raw.Exec("INSERT INTO perform (pfm_name, pfm_order) VALUES ('Z', 2), ('VER', 1)"));
    }
    QSqlQuery &catgs = db.QueryCatgs();
    QStringList seen;
    TOrders orders;
    while (catgs.next()) {
        seen << catgs.value("catg_name").toString();
        // Other cursors in between leave this walk alone.
        QVERIFY(db.QueryOptBool("use_udp_enable"));
        db.DefQueryOrders(orders);
        QSqlQuery &pfm = db.QueryPfm();
        QVERIFY(pfm.next());
        QCOMPARE(pfm.value("pfm_name").toString(), QString("VER"));
    }
    QCOMPARE(seen.size(), 20);
    // Names come out in catg_order, with C0 at 0 first and C19 at 19 last.
    QCOMPARE(seen.first(), QString("C0"));
    QCOMPARE(seen.last(), QString("C19"));
}

void TestCatalog::lookupsReleaseTheFile()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    TOrders orders;
    QVERIFY(db.QueryOptBool("fw_up_enable"));
    QVERIFY(db.IsFieldExist("param", "param_def"));
    db.DefQueryOrders(orders);
    // Another program (a catalog editor) writes at once while this one idles.
    TRawDb editor(Path("data.db"), "QSQLITE_BUSY_TIMEOUT=0");
    QVERIFY2(editor.Exec("INSERT INTO option VALUES ('x', 'y', '', '')"), qPrintable(editor.LastError()));
    // The idle object sees the row the other connection wrote.
    QCOMPARE(db.QueryOptStr("x"), QString("y"));
}

void TestCatalog::engineErrors_data()
{
    QTest::addColumn<QString>("setup");
    QTest::newRow("not a database") << "text";
    QTest::newRow("damaged header") << "header";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("directory missing") << "nodir";
    QTest::newRow("path is a directory") << "dir";
}

void TestCatalog::engineErrors()
{
    QFETCH(QString, setup);
    QString file = Path("data.db");
    if (setup == "text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // About 3.6 KB of text, which SQLite does not accept as a database.
        f.write(QByteArray("CREATE TABLE this is not a database\n").repeated(100));
    } else if (setup == "header" || setup == "truncated") {
        {
            QVERIFY(!Fresh().isEmpty());
            TRawDb raw(file);
            for (int i = 0; i < 200; ++i)
                QVERIFY(raw.AddCatg(QString("Catg%1").arg(i), "Dev", i));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (setup == "header") {
            // Overwrites the first 100 bytes, the SQLite file header, while the rest of the file
            // stays.
            f.write(QByteArray(100, 'x'));
        } else {
            // Keep the schema page, lose the pages it points to.
            QVERIFY(f.resize(4096));
        }
    } else if (setup == "nodir") {
        file = Path("no/such/dir/data.db");
    } else {
        // A directory with the catalog's file name.
        QVERIFY(QDir(FDir->path()).mkdir("data.db"));
    }
    // A snapshot of the file's bytes, empty when it cannot be read: a missing directory, or a
    // directory in the file's place.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    bool thrown = false;
    try {
        TDmDatabase db(file);
        TOrders orders;
        db.DefQueryOrders(orders);
        db.QueryOptStr("website");
    } catch (const ECatalogError &e) {
        thrown = true;
        // The error carries the file path and the engine's own message, and the full message
        // contains both.
        QVERIFY2(e.Message().contains(file), qPrintable(e.Message()));
        QCOMPARE(e.sDbFile(), file);
        QVERIFY(!e.sEngineMsg().isEmpty());
        QVERIFY(e.Message().contains(e.sEngineMsg()));
    }
    QVERIFY(thrown);
    // A file that is not a catalog is left as it was.
    if (setup == "text" || setup == "header") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
    // No missing directories are created along the way.
    QVERIFY(!QFile::exists(Path("no/such/dir/data.db")));
}

void TestCatalog::failingStatementAfterStart()
{
    QVERIFY(!Fresh().isEmpty());
    TDmDatabase db(Path("data.db"));
    {
        TRawDb raw(Path("data.db"));
        // The table is dropped after the catalog has started, so the failure comes from a later
        // statement, not from start-up.
        QVERIFY(raw.Exec("DROP TABLE param"));
    }
    TOrders orders;
    orders.AddQuery("KEEP");
    try {
        db.DefQueryOrders(orders);
        QFAIL("no error");
    } catch (const ECatalogError &e) {
        QVERIFY2(e.sEngineMsg().contains("param"), qPrintable(e.Message()));
        QVERIFY(e.Message().contains(Path("data.db")));
    }
    // The failed query cleared nothing.
    QCOMPARE(orders.Count(), 1);
    // The catalog object stays usable after the failed statement.
    QCOMPARE(db.QueryOptStr("product_name"), QString("MIRDO"));
}

void TestCatalog::readOnlyWritesNothing()
{
    const QString file = Path("plain.db");
    {
        TRawDb raw(file);
        // A file with only a bare option table and none of the other catalog tables.
        QVERIFY(raw.Exec("CREATE TABLE option (opt_key, opt_value)"));
    }
    QByteArray before;
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    {
        TDmDatabase db(file, omReadOnly);
        // A missing key reads as empty.
        QCOMPARE(db.QueryOptStr("website"), QString());
        // In read-only mode, writes are refused.
        QVERIFY_THROWS_EXCEPTION(ECatalogError, db.InsOptItem("a", "b", "c", "d"));
        // No schema is added in read-only mode, so the missing category table makes the query
        // fail.
        QVERIFY_THROWS_EXCEPTION(ECatalogError, db.QueryCatgs());
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // A missing file is an error in read-only mode and is not created.
    QVERIFY_THROWS_EXCEPTION(ECatalogError, TDmDatabase(Path("missing.db"), omReadOnly));
    QVERIFY(!QFile::exists(Path("missing.db")));
}

void TestCatalog::setDatabaseSwitchesFile()
{
    TDmDatabase db(Path("a.db"));
    // A text literal is stored as text, not taken for a switch.
    db.InsOptItem("who", "a", "", "");
    QCOMPARE(db.QueryOptStr("who"), QString("a"));
    { TDmDatabase other(Path("b.db")); other.InsOptItem("who", "b", "", ""); }
    // A cursor is left open on a.db before the switch.
    QSqlQuery &q = db.QueryOpt("who");
    QVERIFY(q.next());
    // The catalog now reads b.db and reports that path.
    db.SetDatabase(Path("b.db"));
    QCOMPARE(db.sDbFile(), Path("b.db"));
    QCOMPARE(db.QueryOptStr("who"), QString("b"));
    db.SetDatabase(Path("a.db"));
    QCOMPARE(db.QueryOptStr("who"), QString("a"));
}

void TestCatalog::catgRowName()
{
    // The prefix plus the name unchanged; non-ASCII and underscores pass through as they are.
    QCOMPARE(GetCatgRowName("Net"), QString("cxGrid_Catg_Net"));
    QCOMPARE(GetCatgRowName(QString::fromUtf8("网络_1")), QString::fromUtf8("cxGrid_Catg_网络_1"));
}

void TestCatalog::busyHookBracketsEveryStatement()
{
    QVERIFY(!Fresh().isEmpty());
    QStringList calls;
    // The hook is shared by all catalog objects, and this lambda captures a local list by
    // reference.
    TDmDatabase::SetBusyHook([&calls](bool busy) { calls << (busy ? "on" : "off"); });
    {
        TDmDatabase db(Path("data.db"));
        // Cleared after construction, so only the calls made by the one lookup are counted.
        calls.clear();
        db.QueryOptBool("website");
        QCOMPARE(calls, (QStringList{"on", "off"}));
        calls.clear();
        // Also a failing statement ends busy.
        QVERIFY_THROWS_EXCEPTION(ECatalogError, db.InsFieldIfNotExist("no_such_table", "x", "varchar"));
        // Every "on" is matched by an "off", and the failure still ends with "off".
        QCOMPARE(calls.count("on"), calls.count("off"));
        QCOMPARE(calls.last(), QString("off"));
    }
    // An empty hook removes it. Without this, later catalogs would call a lambda whose list has
    // been destroyed.
    TDmDatabase::SetBusyHook({});
    calls.clear();
    TDmDatabase db(Path("data.db"));
    db.QueryOptBool("website");
    QVERIFY(calls.isEmpty());
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "test_catalog.moc"
