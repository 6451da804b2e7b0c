// The shipped catalog, the catalog check and the mirdo-cli catalog verb.
#include "catalog/uCatalogCheck.h"
#include "catalog/uDmDatabase.h"
#include "catalogfixture.h"
#include "model/uOrder.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <QTemporaryDir>
#include <functional>

namespace {

// Result of one mirdo-cli run. exitCode stays -1 when the process had to be killed after the
// timeout, and RunCli sets it to -2 when the process crashed, so neither case can be mistaken for
// the exit codes 0, 1 and 2 the tests compare.
struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs mirdo-cli with "catalog" put before the given arguments, so every call exercises the
// catalog verb. It waits up to 60 seconds. On timeout it kills the process and waits again, so the
// QProcess is not destroyed while the child still runs, and it returns with only err set. Both
// output streams are decoded as UTF-8.
TRun RunCli(const QStringList &args)
{
    QProcess p;
    p.start(testsupport::Program("mirdo-cli"), QStringList{"catalog"} + args);
    TRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.err = "mirdo-cli did not finish";
        return r;
    }
    // A crash counts as -2 rather than the code QProcess reports, so an abnormal end always fails
    // the exit-code comparisons.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The catalog the build places beside the binaries under the name data.db. The shipped-catalog
// tests and the CLI tests read it from there.
QString ShippedDb()
{
    return testsupport::BinDir() + "/data.db";
}

// Formats each issue as "severity table row: problem", one per line, for use as a failure message.
// A failing QVERIFY2 then lists every issue the check found. Any severity other than csError
// prints as "warning".
QString IssueText(const QList<TCatalogIssue> &issues)
{
    QStringList lines;
    for (const TCatalogIssue &i : issues)
        lines << QString("%1 %2 %3: %4").arg(i.severity == csError ? "error" : "warning", i.sTable, i.sRow, i.sProblem);
    return lines.join('\n');
}

// A small catalog the check accepts without a word.
void FillGoodCatalog(TRawDb &raw)
{
    // Net and Uart hang directly off Dev, and Lan sits under Net, so the catalog has two levels.
    // Each command gets at least one parameter, because a command without parameters draws a
    // warning. The radio default DHCP is among its choices and the combo default 115200 is among
    // its list, which keeps the default-not-offered warning away.
    raw.AddCatg("Net", "Dev", 1);
    raw.AddCatg("Lan", "Net", 1, 0);
    raw.AddCatg("Uart", "Dev", 2);
    raw.AddCmd("WANN", "Net", 1);
    raw.AddCmd("LANN", "Lan", 1);
    raw.AddCmd("UART", "Uart", 1);
    raw.AddParam("WANN", "mode", 1, gsEditorRadio, "STATIC,DHCP", "DHCP");
    raw.AddParam("WANN", "address", 2, gsEditorText, "", "192.168.0.7");
    raw.AddParam("LANN", "address", 1, gsEditorText, "", "192.168.1.1");
    raw.AddParam("UART", "baud", 1, gsEditorCombo, "9600,115200", "115200");
    // The one action row is written as raw SQL, with an English caption so no caption warning
    // arises for it.
    raw.Exec("INSERT INTO perform (pfm_name, pfm_caption, pfm_caption_en, pfm_order) VALUES ('Z', 'z', 'Restart', 1)");
}

} // namespace

// FTemplateDir holds new.db, created once in initTestCase. NewCatalog hands each test a fresh copy
// of that file in the test's own temporary directory.
class TestCatalogCheck : public QObject {
    Q_OBJECT
    // A catalog a start-up made on a new file; tests start on copies of it,
    // which writes nothing and keeps them quick.
    QTemporaryDir FTemplateDir;
    // QFile::copy does not overwrite an existing file, so asking twice for the same name in one
    // directory yields an empty string. Callers check for that with QVERIFY before using the path.
    QString NewCatalog(const QTemporaryDir &dir, const QString &name = QStringLiteral("data.db"))
    {
        const QString file = dir.filePath(name);
        return QFile::copy(FTemplateDir.filePath("new.db"), file) ? file : QString();
    }

private slots:
    // Constructing TDmDatabase on a path that does not exist yet makes the template catalog. The
    // object is destroyed at the end of this method, before any test copies the file.
    void initTestCase()
    {
        QVERIFY(FTemplateDir.isValid());
        TDmDatabase db(FTemplateDir.filePath("new.db"));
    }
    void rowNames_data();
    void rowNames();
    void choices_data();
    void choices();
    void goodCatalogHasNoIssues();
    void defects_data();
    void defects();
    void unreadableTables();
    void notADatabase();

    void shippedCatalogContent();
    void shippedCatalogPassesCheck();
    void shippedSchemaIsTheProgramsSchema();
    void shippedCatalogUnchangedByStartUp();

    void cliShowsShippedCatalog();
    void cliJson();
    void cliCheckReportsRows();
    void cliErrors_data();
    void cliErrors();
};

// Accepted names mix letters, decimal digits and underscores, including non-Latin letters,
// Arabic-Indic digits and a letter outside the BMP. Rejected are the empty name, punctuation,
// blanks and quotes, and also numeric characters that are not decimal digits.
void TestCatalogCheck::rowNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("word") << "WANN" << true;
    QTest::newRow("underscore digits") << "SOCK_2" << true;
    QTest::newRow("leading digit") << "2G" << true;
    QTest::newRow("chinese letters") << QString::fromUtf8("网络") << true;
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("A٣") << true;
    // The letter outside the BMP is two UTF-16 units in a QString. Accepting it means the check
    // must judge whole code points, not single units.
    QTest::newRow("letter outside the BMP") << QString::fromUtf8("A𝐀") << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("minus") << "SOCK-A" << false;
    QTest::newRow("blank") << "Net work" << false;
    QTest::newRow("dot") << "A.B" << false;
    QTest::newRow("plus") << "AT+VER" << false;
    // The superscript two and the Roman numeral are numeric characters but not decimal digits, so
    // they are expected to be rejected.
    QTest::newRow("superscript digit") << QString::fromUtf8("x²") << false;
    QTest::newRow("roman numeral") << QString::fromUtf8("Ⅻ") << false;
    QTest::newRow("quote") << "A'B" << false;
}

void TestCatalogCheck::rowNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(IsValidRowName(name), valid);
}

// For combo lists, items split on commas and on blanks. Double quotes group an item, and a doubled
// quote inside them gives one literal quote. Radio choices also split on commas and blanks but
// keep quotes as plain characters. Text editors and unknown editor kinds offer no choices at all.
void TestCatalogCheck::choices_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("optional");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("list two") << gsEditorCombo << "9600,115200" << QStringList{"9600", "115200"};
    QTest::newRow("list blanks separate") << gsEditorCombo << "No parity,Odd" << QStringList{"No", "parity", "Odd"};
    QTest::newRow("list quoted") << gsEditorCombo << "\"No parity\",Odd" << QStringList{"No parity", "Odd"};
    QTest::newRow("list doubled quote") << gsEditorCombo << "\"a\"\"b\",c" << QStringList{"a\"b", "c"};
    // Empty fields are kept, so "a,,b" gives three items, the middle one empty.
    QTest::newRow("list empty middle") << gsEditorCombo << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("list trailing comma") << gsEditorCombo << "a," << QStringList{"a", ""};
    // An empty string yields no items at all, while "a," yields two items, the second one empty.
    QTest::newRow("list empty") << gsEditorCombo << "" << QStringList{};
    QTest::newRow("choice") << gsEditorRadio << "ON,OFF" << QStringList{"ON", "OFF"};
    QTest::newRow("choice no quotes") << gsEditorRadio << "\"a b\",c" << QStringList{"\"a", "b\"", "c"};
    QTest::newRow("text") << gsEditorText << "a,b" << QStringList{};
    QTest::newRow("other kind") << "TcxSpinEditProperties" << "1,2" << QStringList{};
}

void TestCatalogCheck::choices()
{
    QFETCH(QString, type);
    QFETCH(QString, optional);
    QFETCH(QStringList, items);
    QCOMPARE(ParamChoices(type, optional), items);
}

// The TDmDatabase is opened before TRawDb writes the rows. CheckCatalog must still see those rows,
// since both connections work on the same file.
void TestCatalogCheck::goodCatalogHasNoIssues()
{
    QTemporaryDir dir;
    const QString file = NewCatalog(dir);
    QVERIFY(!file.isEmpty());
    TDmDatabase db(file);
    TRawDb raw(file);
    FillGoodCatalog(raw);
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    QVERIFY2(issues.isEmpty(), qPrintable(IssueText(issues)));
}

// Each row holds SQL applied on top of FillGoodCatalog, followed by the issue it must cause.
// defects splits the SQL on ';', so no value inside these statements may contain a semicolon.
void TestCatalogCheck::defects_data()
{
    QTest::addColumn<QString>("sql");        // what breaks the good catalog
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("problem"); // a fragment of the sentence
    // Both captions are filled in, so a new category adds no "no English caption" warning of its
    // own.
    auto catg = [](const char *name, const char *owner) {
        return QString("INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_own_category, catg_order) "
                       "VALUES ('%1', 'zh', 'en', '%2', 9)").arg(name, owner);
    };
    // Inserts the command together with one text parameter 'v', so the row does not also raise the
    // "has no parameters" warning.
    auto cmd = [](const char *name, const char *catgName) {
        return QString("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('%1', '%2', 9);"
                       "INSERT INTO param (param_name, param_caption_en, param_type, param_own_cmd, param_order) "
                       "VALUES ('v', 'V', 'TcxTextEditProperties', '%1', 1)").arg(name, catgName);
    };
    auto param = [](const char *cmdName, const char *name, const char *type, const char *optional, const char *def) {
        return QString("INSERT INTO param (param_name, param_caption_en, param_type, param_optional, param_def, "
                       "param_own_cmd, param_order) VALUES ('%1', 'X', '%2', '%3', '%4', '%5', 9)")
            .arg(name, type, optional, def, cmdName);
    };
    QTest::newRow("command word with minus") << cmd("SOCK-A", "Net") << int(csError) << "cmd" << "SOCK-A" << "invalid command word";
    QTest::newRow("command word with blank") << cmd("AT X", "Net") << int(csError) << "cmd" << "AT X" << "invalid command word";
    QTest::newRow("category name with blank") << catg("Net work", "Dev") << int(csError) << "category" << "Net work" << "invalid category name";
    QTest::newRow("parameter of unknown command") << param("NOPE", "v", "TcxTextEditProperties", "", "") << int(csError) << "param" << "NOPE.v" << "unknown command 'NOPE'";
    QTest::newRow("parameter of command in other case") << param("wann", "v", "TcxTextEditProperties", "", "") << int(csError) << "param" << "wann.v" << "differs in letter case";
    QTest::newRow("parameter without command") << param("", "v", "TcxTextEditProperties", "", "") << int(csError) << "param" << ".v" << "belongs to no command";
    // The row label for a parameter without a name starts with "WANN.#". Only that prefix is
    // expected here; defects matches by prefix when the expected row ends with '#'.
    QTest::newRow("parameter without name") << param("WANN", "", "TcxTextEditProperties", "", "") << int(csError) << "param" << "WANN.#" << "has no name";
    // 'mode' already exists on WANN in FillGoodCatalog, so this insert makes the duplicate.
    QTest::newRow("parameter twice") << param("WANN", "mode", "TcxTextEditProperties", "", "") << int(csError) << "param" << "WANN.mode" << "appears twice";
    QTest::newRow("editor kind unknown") << param("WANN", "x", "TcxSpinEditProperties", "", "") << int(csError) << "param" << "WANN.x" << "not one the grid fills";
    QTest::newRow("editor kind empty") << param("WANN", "x", "", "", "") << int(csError) << "param" << "WANN.x" << "not one the grid fills";
    // The owner names a category that does not exist.
    QTest::newRow("category with missing owner") << catg("Orphan", "Nowhere") << int(csError) << "category" << "Orphan" << "missing category 'Nowhere'";
    QTest::newRow("owner differs in case") << catg("Sub", "net") << int(csError) << "category" << "Sub" << "only when letter case is ignored";
    // LoopA and LoopB own each other, so following owners never leads to Dev.
    QTest::newRow("owners loop") << catg("LoopA", "LoopB") + ";" + catg("LoopB", "LoopA") << int(csError) << "category" << "LoopA" << "never reach Dev";
    // Net is level 1 below Dev, Lan level 2, then L3 is level 3, L4 level 4, L5 level 5 and L6
    // level 6. L6 is the first category past the limit of five levels.
    QTest::newRow("sixth level category")
        << catg("L3", "Lan") + ";" + catg("L4", "L3") + ";" + catg("L5", "L4") + ";" + catg("L6", "L5")
        << int(csError) << "category" << "L6" << "is 6 levels below Dev";
    // DEEP belongs to L6, six levels down, so it is the command that falls outside the five
    // levels.
    QTest::newRow("command of sixth level")
        << catg("L3", "Lan") + ";" + catg("L4", "L3") + ";" + catg("L5", "L4") + ";" + catg("L6", "L5") + ";" + cmd("DEEP", "L6")
        << int(csError) << "cmd" << "DEEP" << "not within 5 levels";
    QTest::newRow("command of missing category") << cmd("LOST", "Nowhere") << int(csError) << "cmd" << "LOST" << "missing category 'Nowhere'";
    // Both new categories are inserted with order value 9; the check is expected to report Info as
    // coming before its parent.
    QTest::newRow("child read before its parent")
        << catg("Basic", "Dev") + ";" + catg("Info", "Basic") << int(csError) << "category" << "Info" << "comes before its parent 'Basic'";
    // The name Dev is taken by the root that the top-level categories hang from.
    QTest::newRow("category named Dev") << catg("Dev", "Dev") << int(csError) << "category" << "Dev" << "may not be named Dev";
    QTest::newRow("categories differ in case") << catg("NET", "Dev") << int(csError) << "category" << "NET" << "only in letter case";
    QTest::newRow("commands differ in case") << cmd("wann", "Net") << int(csError) << "cmd" << "wann" << "only in letter case";
    QTest::newRow("action name with minus")
        << QString("INSERT INTO perform (pfm_name, pfm_caption_en, pfm_order) VALUES ('Re-boot', 'x', 2)")
        << int(csError) << "perform" << "Re-boot" << "invalid action name";
    QTest::newRow("choice default not offered") << param("WANN", "x", "TcxRadioGroupProperties", "ON,OFF", "YES") << int(csWarning) << "param" << "WANN.x" << "default 'YES' is not one of the choices";
    QTest::newRow("list without choices") << param("WANN", "x", "TcxComboBoxProperties", "", "1") << int(csWarning) << "param" << "WANN.x" << "lists no choices";
    // WANN's parameter 'mode' is a radio with choices from FillGoodCatalog. Marking WANN read-only
    // therefore raises the warning without further rows.
    QTest::newRow("read-only command with choices")
        << QString("UPDATE cmd SET cmd_readonly = 1 WHERE cmd_name = 'WANN'") << int(csWarning) << "cmd" << "WANN"
        << "is read-only (cmd_readonly) but its parameter 'mode' offers choices";
    QTest::newRow("command without parameters")
        << QString("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ('Z', 'Net', 9)")
        << int(csWarning) << "cmd" << "Z" << "has no parameters";
    QTest::newRow("no English caption")
        << QString("UPDATE category SET catg_caption_en = NULL WHERE catg_name = 'Uart'")
        << int(csWarning) << "category" << "Uart" << "no English caption";
}

// raw lives in its own block, so it is destroyed before CheckCatalog runs. Every statement must
// succeed; otherwise the test stops with the SQLite error and the failing statement.
void TestCatalogCheck::defects()
{
    QFETCH(QString, sql);
    QFETCH(int, severity);
    QFETCH(QString, table);
    QFETCH(QString, row);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString file = NewCatalog(dir);
    QVERIFY(!file.isEmpty());
    TDmDatabase db(file);
    {
        TRawDb raw(file);
        FillGoodCatalog(raw);
        for (const QString &stmt : sql.split(';'))
            QVERIFY2(raw.Exec(stmt), qPrintable(raw.LastError() + ": " + stmt));
    }
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    // An issue matches when its severity, table and problem fragment agree, and its row is either
    // equal to the expected row or starts with it when the expected row ends in '#'.
    bool found = false;
    for (const TCatalogIssue &i : issues)
        found = found || (i.severity == severity && i.sTable == table && i.sProblem.contains(problem)
                          && (i.sRow == row || (row.endsWith('#') && i.sRow.startsWith(row))));
    QVERIFY2(found, qPrintable(IssueText(issues)));
    // A warning alone never counts as an error.
    if (severity == csWarning)
        for (const TCatalogIssue &i : issues)
            QVERIFY2(i.severity == csWarning, qPrintable(IssueText(issues)));
}

// A SQLite file that holds none of the catalog tables, opened read-only. Exactly one error is
// expected per table, in the order category, cmd, param, perform. An empty issue list fails the
// final comparison.
void TestCatalogCheck::unreadableTables()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("other.db");
    {
        TRawDb raw(file);
        QVERIFY(raw.Exec("CREATE TABLE something (x)"));
    }
    TDmDatabase db(file, omReadOnly);
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    QStringList tables;
    for (const TCatalogIssue &i : issues) {
        QCOMPARE(i.severity, csError);
        QVERIFY2(i.sProblem.contains("no such table"), qPrintable(i.sProblem));
        tables << i.sTable;
    }
    QCOMPARE(tables, (QStringList{"category", "cmd", "param", "perform"}));
}

void TestCatalogCheck::notADatabase()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("text.db");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 300 copies of the line make a file several kilobytes long, far past SQLite's 100-byte
        // header, so the file is not treated as empty. A single "file" issue is expected rather
        // than one issue per table.
        f.write(QByteArray("plain text, no database\n").repeated(300));
    }
    TDmDatabase db(file, omReadOnly);
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    QCOMPARE(issues.size(), 1);
    QCOMPARE(issues.first().sTable, QString("file"));
    QVERIFY2(issues.first().sProblem.contains("not a database"), qPrintable(issues.first().sProblem));
}

// Loads the shipped orders through DefQueryOrders. Each command word must consist of upper-case
// letters, digits and underscores and have one to five parameters. Each parameter needs a caption,
// an English caption and a hint. The editor kinds in use must be exactly combo, radio and text.
void TestCatalogCheck::shippedCatalogContent()
{
    QVERIFY2(QFile::exists(ShippedDb()), qPrintable(ShippedDb()));
    TDmDatabase db(ShippedDb(), omReadOnly);
    TOrders orders;
    db.DefQueryOrders(orders);
    QVERIFY2(orders.Count() >= 25, qPrintable(QString::number(orders.Count())));
    const QRegularExpression word("^[A-Z0-9_]+$");
    QSet<QString> kinds;
    for (int i = 0; i < orders.Count(); ++i) {
        const auto *o = static_cast<const TQueryOrder *>(orders.GetItem(i));
        QVERIFY2(word.match(o->sCmdWord()).hasMatch(), qPrintable(o->sCmdWord()));
        QVERIFY2(o->Params.Count() >= 1 && o->Params.Count() <= 5, qPrintable(o->sCmdWord()));
        for (int j = 0; j < o->Params.Count(); ++j) {
            const TOdrParam *p = o->Params.GetItem(j);
            kinds.insert(p->sParamType);
            QVERIFY2(!p->sParamCaption.isEmpty() && !p->sParamCaptionEn.isEmpty() && !p->sParamHint.isEmpty(),
                     qPrintable(o->sCmdWord() + "." + p->sParamName));
        }
    }
    QCOMPARE(kinds, (QSet<QString>{gsEditorCombo, gsEditorRadio, gsEditorText}));
    const TQueryOrder *wann = orders.FindQueryCmd("WANN");
    QVERIFY(wann);
    QStringList names;
    for (int j = 0; j < wann->Params.Count(); ++j)
        names << wann->Params.GetItem(j)->sParamName;
    // Parameters come back in their catalog order, so the list must match exactly, not just as a
    // set.
    QCOMPARE(names, (QStringList{"mode", "address", "mask", "gateway"}));
    for (const char *must : {"VER", "MAC", "UART", "SOCKA", "SOCKB", "TCPTO", "LANN", "CANBAUD"})
        QVERIFY2(orders.FindQueryCmd(must), must);

    // Seven top-level categories, a nested one, a collapsed one.
    TRawDb raw(ShippedDb(), "QSQLITE_OPEN_READONLY");
    // Rows returns every value as a string, so the counts compare against one-element string
    // lists.
    QCOMPARE(raw.Rows("SELECT count(*) FROM category WHERE catg_own_category = 'Dev'"), QStringList{"7"});
    QVERIFY(raw.Rows("SELECT count(*) FROM category WHERE catg_own_category <> 'Dev'").value(0).toInt() >= 1);
    QVERIFY(raw.Rows("SELECT count(*) FROM category WHERE catg_expand = 0").value(0).toInt() >= 1);
    QCOMPARE(raw.Rows("SELECT count(*) FROM category WHERE catg_caption = '' OR catg_caption_en = ''"),
             QStringList{"0"});
    const QStringList actions = raw.Rows("SELECT pfm_name FROM perform ORDER BY pfm_order");
    for (const char *must : {"VER", "Z", "RELD", "ENTM"})
        QVERIFY2(actions.contains(must), must);
    // The option lookups go through TDmDatabase, while the row count of the option table is read
    // with raw SQL.
    QCOMPARE(db.QueryOptStr("website"), QString("https://www.example.com/"));
    QVERIFY(db.QueryOptStr("technical_support").startsWith("https://www.example.com/"));
    QCOMPARE(raw.Rows("SELECT count(*) FROM option"), QStringList{"14"});
}

void TestCatalogCheck::shippedCatalogPassesCheck()
{
    TDmDatabase db(ShippedDb(), omReadOnly);
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    QVERIFY2(issues.isEmpty(), qPrintable(IssueText(issues)));
}

// A fresh catalog is created in an inner block, so its TDmDatabase is gone before the raw
// connections read it. Then tables, columns per table, indexes per table and the default option
// rows are compared.
void TestCatalogCheck::shippedSchemaIsTheProgramsSchema()
{
    QTemporaryDir dir;
    { TDmDatabase db(dir.filePath("new.db")); }
    TRawDb made(dir.filePath("new.db"));
    TRawDb shipped(ShippedDb(), "QSQLITE_OPEN_READONLY");
    QCOMPARE(shipped.Tables(), made.Tables());
    for (const QString &t : made.Tables()) {
        QCOMPARE(shipped.Columns(t), made.Columns(t));
        // Index names are not selected, only uniqueness, origin and the indexed column. ORDER BY 3
        // sorts by the column name, so differences in index naming or creation order do not
        // matter.
        const QString indexes = "SELECT il.\"unique\", il.origin, ii.name FROM pragma_index_list(?) il, "
                                "pragma_index_info(il.name) ii ORDER BY 3";
        QCOMPARE(shipped.Rows(indexes, {t}), made.Rows(indexes, {t}));
    }
    // The same default options, with the same captions and types.
    QCOMPARE(shipped.Rows("SELECT * FROM option ORDER BY opt_key"), made.Rows("SELECT * FROM option ORDER BY opt_key"));
}

// Dumps a copy of the shipped catalog, lets ChooseDbFile pick a file and opens it as a start-up
// does, then dumps the copy again. Whichever file is chosen, the copy's content must come out
// identical.
void TestCatalogCheck::shippedCatalogUnchangedByStartUp()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("data.db");
    QVERIFY(QFile::copy(ShippedDb(), file));
    QStringList before;
    {
        TRawDb raw(file);
        before = raw.Dump();
    }
    { TDmDatabase db(TDmDatabase::ChooseDbFile(file, dir.filePath("EthCare.db"))); }
    TRawDb raw(file);
    QCOMPARE(raw.Dump(), before);
}

void TestCatalogCheck::cliShowsShippedCatalog()
{
    const TRun r = RunCli({"--catalog", ShippedDb()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("AT+WANN"));
    QVERIFY(r.out.contains("mode: Mode"));
    QVERIFY(r.out.contains("(collapsed)"));
    QVERIFY(r.out.contains("sends AT+Z[0d][0a]"));
    QVERIFY(r.out.contains("AT+VER  (read-only)\n"));
    QVERIFY(r.out.contains("AT+WANN\n"));
    // Categories nest as the grid nests them: Lan under Net, deeper indented.
    const QStringList lines = r.out.split('\n');
    // Returns the count of leading blanks on the first line whose trimmed text starts with the
    // given prefix, or -1 when no line does, so a missing "Net:" fails the positive check.
    const auto indent = [&](const QString &start) -> qsizetype {
        for (const QString &l : lines)
            if (l.trimmed().startsWith(start))
                return l.size() - l.trimmed().size();
        return -1;
    };
    QVERIFY(indent("Net:") > 0);
    QVERIFY(indent("Lan:") > indent("Net:"));

    // Without --catalog: the catalog beside the program, the shipped one here.
    const TRun own = RunCli({});
    QVERIFY2(own.exitCode == 0, qPrintable(own.err));
    QVERIFY2(own.out.startsWith("Catalog " + ShippedDb() + "\n"), qPrintable(own.out.left(200)));
    // section('\n', 1) drops the first line. Apart from the "Catalog <path>" header, the output
    // without --catalog must equal the explicit run.
    QCOMPARE(own.out.section('\n', 1), r.out.section('\n', 1));
}

// Parses the JSON form of the shipped catalog. The top level carries file, device, top_level,
// orders and actions. Categories carry name, row, commands, categories and expanded, and commands
// carry command, readonly and params with their choices.
void TestCatalogCheck::cliJson()
{
    const TRun r = RunCli({"--catalog", ShippedDb(), "--json"});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &perr);
    QVERIFY2(perr.error == QJsonParseError::NoError, qPrintable(perr.errorString()));
    const QJsonObject root = doc.object();
    QCOMPARE(root["file"].toString(), ShippedDb());
    const QJsonArray top = root["device"].toObject()["categories"].toArray();
    QCOMPARE(top.size(), 7);
    QJsonObject net;
    for (const QJsonValue &v : top)
        if (v.toObject()["name"] == "Net")
            net = v.toObject();
    QCOMPARE(net["row"].toString(), QString("cxGrid_Catg_Net"));
    const QJsonObject wann = net["commands"].toArray().at(0).toObject();
    QCOMPARE(wann["command"].toString(), QString("WANN"));
    QCOMPARE(wann["readonly"].toBool(), false);
    QStringList readOnly;
    // Only commands directly in the seven top-level categories are gathered, in document order, so
    // the expected list also fixes their order.
    for (const QJsonValue &c : top)
        for (const QJsonValue &cmd : c.toObject()["commands"].toArray())
            if (cmd.toObject()["readonly"].toBool())
                readOnly << cmd.toObject()["command"].toString();
    QCOMPARE(readOnly, (QStringList{"VER", "MAC", "SOCKLKA", "SOCKLKB"}));
    QCOMPARE(wann["params"].toArray().size(), 4);
    QCOMPARE(wann["params"].toArray().at(0).toObject()["choices"].toArray(), (QJsonArray{"STATIC", "DHCP"}));
    QCOMPARE(net["categories"].toArray().at(0).toObject()["name"].toString(), QString("Lan"));
    QCOMPARE(net["categories"].toArray().at(0).toObject()["expanded"].toBool(), false);
    QVERIFY(root["top_level"].toObject()["categories"].toArray().isEmpty());
    QVERIFY(root["orders"].toInt() >= 25);
    QVERIFY(root["actions"].toArray().size() >= 4);
}

// Adds three errors to the good catalog: an invalid command word, a parameter of a command that
// does not exist, and an unknown editor kind. Text and JSON checks must both exit with 1. The
// shipped catalog must exit with 0 and report no errors or warnings.
void TestCatalogCheck::cliCheckReportsRows()
{
    QTemporaryDir dir;
    const QString file = NewCatalog(dir, "bad.db");
    QVERIFY(!file.isEmpty());
    {
        TRawDb raw(file);
        FillGoodCatalog(raw);
        QVERIFY(raw.AddCmd("SOCK-A", "Net", 5));
        QVERIFY(raw.AddParam("GONE", "v", 1));
        QVERIFY(raw.AddParam("WANN", "x", 3, "TcxSpinEditProperties"));
    }
    const TRun bad = RunCli({"--check", file});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.out.contains("error: cmd SOCK-A: invalid command word"), qPrintable(bad.out));
    QVERIFY2(bad.out.contains("error: param GONE.v: belongs to unknown command 'GONE'"), qPrintable(bad.out));
    QVERIFY2(bad.out.contains("error: param WANN.x: editor kind 'TcxSpinEditProperties'"), qPrintable(bad.out));
    QVERIFY2(bad.out.contains("3 error(s)"), qPrintable(bad.out));

    const TRun json = RunCli({"--check", file, "--json"});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(root["errors"].toInt(), 3);
    // The issues array holds errors and warnings together, so its length is 3 plus the reported
    // warning count.
    QCOMPARE(root["issues"].toArray().size(), 3 + root["warnings"].toInt());

    const TRun good = RunCli({"--check", ShippedDb()});
    QVERIFY2(good.exitCode == 0, qPrintable(good.out + good.err));
    QVERIFY(good.out.contains("0 error(s), 0 warning(s)"));
}

// Exit code 1 is expected for file problems and 2 for usage problems. %1 in arguments and messages
// stands for the test's temporary directory.
void TestCatalogCheck::cliErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in stderr; %1 is the temporary directory
    QTest::newRow("missing file") << QStringList{"--catalog", "%1/none.db"} << 1 << "%1/none.db";
    QTest::newRow("check missing file") << QStringList{"--check", "%1/none.db"} << 1 << "no such file";
    QTest::newRow("not a database") << QStringList{"--catalog", "%1/text.db"} << 1 << "%1/text.db";
    QTest::newRow("a database of something else") << QStringList{"--catalog", "%1/other.db"} << 1
                                                  << "%1/other.db: no such table: category";
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "unexpected argument";
    QTest::newRow("file twice") << QStringList{"--check", "a", "--catalog", "b"} << 2 << "one catalog file";
    QTest::newRow("option without file") << QStringList{"--check"} << 2 << "unexpected argument";
}

// Prepares a text file and an unrelated SQLite database, records their bytes, runs the CLI and
// checks the exit code and the stderr text. Afterwards none.db must not exist, so reading a
// missing file never creates it.
void TestCatalogCheck::cliErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    {
        QFile f(dir.filePath("text.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("just some text, not a database\n").repeated(200));
    }
    {
        TRawDb other(dir.filePath("other.db"));
        QVERIFY(other.Exec("CREATE TABLE notes (id INTEGER, text TEXT)"));
        QVERIFY(other.Exec("INSERT INTO notes VALUES (1, 'kept')"));
    }
    // Returns an empty array when the file cannot be opened. Since both files start out non-empty,
    // a deleted file would then fail the comparison.
    auto bytes = [&](const char *name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray textBefore = bytes("text.db"), otherBefore = bytes("other.db");
    for (QString &a : args)
        a.replace("%1", dir.path());
    const TRun r = RunCli(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(QString(message).replace("%1", dir.path())), qPrintable(r.err));
    QVERIFY(!QFile::exists(dir.filePath("none.db")));
    // Whatever the file was, reading it as a catalog changed nothing in it.
    QCOMPARE(bytes("text.db"), textBefore);
    QCOMPARE(bytes("other.db"), otherBefore);
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCatalogCheck)
#include "test_catalog_check.moc"
