// Comma text of parameter lists and the AT texts of orders.
#include "catalog/uRowNames.h"
#include "model/uOrder.h"
#include "model/uParam.h"

#include <QtTest>

// Qt test class for the comma-text helpers, the order parameter lists and the orders; QtTest runs
// each private slot as a test, and each *_data slot feeds rows to the slot of the same name.
class TestModel : public QObject {
    Q_OBJECT
private slots:
    void join_data();
    void join();
    void split_data();
    void split();
    void splitIntoList_data();
    void splitIntoList();
    void listItems_data();
    void listItems();
    void roundTrip_data();
    void roundTrip();
    void paramSlots();
    void paramsChanged();
    void orderTexts_data();
    void orderTexts();
    void findQueryCmd();
    void orderKindsAndStatus();
};

// CommaTextJoin gives empty text for an empty list, but writes a lone empty value as two quotes so
// it is not read back as no value at all; two empty values need only the comma between them. A
// value holding a blank, comma, quote or control character is quoted, with inner quotes doubled.
void TestModel::join_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty list") << QStringList{} << "";
    QTest::newRow("one empty value") << QStringList{""} << "\"\"";
    QTest::newRow("two empty values") << QStringList{"", ""} << ",";
    QTest::newRow("plain") << QStringList{"1", "2", "3"} << "1,2,3";
    QTest::newRow("blank quoted, empty kept") << QStringList{"a", "", "b c"} << "a,,\"b c\"";
    QTest::newRow("comma quoted") << QStringList{"x,y", "z"} << "\"x,y\",z";
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("control char quoted") << QStringList{QString("a\tb"), "c"} << "\"a\tb\",c";
    QTest::newRow("one plain value") << QStringList{"192.168.0.7"} << "192.168.0.7";
}

void TestModel::join()
{
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    QCOMPARE(CommaTextJoin(values), text);
    // TOdrParams::sParamsChanged must give the same text as CommaTextJoin over each param's
    // sParamChanged, taken in Add order.
    TOdrParams params;
    for (const QString &v : values)
        params.Add()->sParamChanged = v;
    QCOMPARE(params.sParamsChanged(), text);
}

// CommaTextSplit keeps blanks and line ends. A quote opens quoting only at the start of a piece,
// and text after a closing quote starts a new piece, so "ab"cd,e gives ab, cd and e. An
// unterminated quote runs to the end of the text.
void TestModel::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("three") << "1,2,3" << QStringList{"1", "2", "3"};
    QTest::newRow("empty middle") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("quoted comma") << "\"x,y\",z" << QStringList{"x,y", "z"};
    QTest::newRow("after closing quote") << "\"ab\"cd,e" << QStringList{"ab", "cd", "e"};
    QTest::newRow("two quotes") << "\"\"" << QStringList{""};
    QTest::newRow("single comma") << "," << QStringList{"", ""};
    QTest::newRow("blanks kept") << " a , b" << QStringList{" a ", " b"};
    QTest::newRow("doubled quote") << "\"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("unterminated quote") << "\"abc" << QStringList{"abc"};
    QTest::newRow("line ends kept") << "1\r\n" << QStringList{"1\r\n"};
}

void TestModel::split()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(CommaTextSplit(text), pieces);
}

// SetParamsQueried never changes how many params there are. With three params and text "a" the
// result is a, then empty, then empty; pieces beyond the count are dropped; empty text clears
// every slot.
void TestModel::splitIntoList_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("short text fills with empty") << 3 << "a" << QStringList{"a", "", ""};
    QTest::newRow("long text dropped") << 2 << "a,b,c,d" << QStringList{"a", "b"};
    QTest::newRow("empty text clears") << 2 << "" << QStringList{"", ""};
    QTest::newRow("no params") << 0 << "a,b" << QStringList{};
}

void TestModel::splitIntoList()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QStringList, stored);
    TOdrParams params;
    // Every slot is seeded with "old", so the comparison shows that slots with no piece are
    // overwritten too, not left as they were.
    for (int i = 0; i < count; ++i)
        params.Add()->sParamQueried = QStringLiteral("old");
    params.SetParamsQueried(text);
    QCOMPARE(params.Count(), count);
    QStringList got;
    for (int i = 0; i < params.Count(); ++i)
        got << params.GetItem(i)->sParamQueried;
    QCOMPARE(got, stored);
}

// CommaTextItems differs from CommaTextSplit in two ways: an unquoted blank also separates items
// ("No parity,Odd" gives three), and a NUL character ends the text.
void TestModel::listItems_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("two") << "9600,115200" << QStringList{"9600", "115200"};
    QTest::newRow("blank separates") << "No parity,Odd" << QStringList{"No", "parity", "Odd"};
    QTest::newRow("quoted keeps blank") << "\"No parity\",Odd" << QStringList{"No parity", "Odd"};
    QTest::newRow("doubled quote") << "\"a\"\"b\"" << QStringList{"a\"b"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("NUL ends") << QString("a,b") + QChar(0) + ",c" << QStringList{"a", "b"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestModel::listItems()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(CommaTextItems(text), items);
}

void TestModel::roundTrip_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::newRow("one empty") << QStringList{""};
    QTest::newRow("two empty") << QStringList{"", ""};
    QTest::newRow("mixed") << QStringList{"a", "", "b c", "x,y", "q\"uote"};
}

// The text from sParamsDef, fed back through SetParamsDef, must give the same text and every value
// again; the "one empty" row covers the two-quote form.
void TestModel::roundTrip()
{
    QFETCH(QStringList, values);
    TOdrParams params;
    for (const QString &v : values)
        params.Add()->sParamDef = v;
    const QString text = params.sParamsDef();
    TOdrParams back;
    // Empty params are added first because the setter only fills slots that already exist, as
    // splitIntoList shows.
    for (int i = 0; i < values.size(); ++i)
        back.Add();
    back.SetParamsDef(text);
    QCOMPARE(back.sParamsDef(), text);
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(back.GetItem(i)->sParamDef, values.at(i));
}

// SetByIndex maps -1 to sParamDef, 0 to sParamQueried and 1 to sParamChanged, and ignores 2 and
// -2; GetByIndex returns sParamDef for those out-of-range indexes. bIsChanged compares
// sParamChanged with sParamQueried, case-sensitively.
void TestModel::paramSlots()
{
    TOdrParam p;
    QVERIFY(!p.bIsChanged());
    p.SetByIndex(-1, "d");
    p.SetByIndex(0, "q");
    p.SetByIndex(1, "c");
    p.SetByIndex(2, "x");
    p.SetByIndex(-2, "y");
    QCOMPARE(p.sParamDef, QString("d"));
    QCOMPARE(p.sParamQueried, QString("q"));
    QCOMPARE(p.sParamChanged, QString("c"));
    QCOMPARE(p.GetByIndex(2), QString("d"));
    QCOMPARE(p.GetByIndex(-2), QString("d"));
    QVERIFY(p.bIsChanged());
    p.sParamChanged = "Q";
    QVERIFY(p.bIsChanged()); // case-sensitive
    p.sParamChanged = "q";
    QVERIFY(!p.bIsChanged());
}

// bIsParamsChanged is false for an empty list and true as soon as any param has a changed value
// different from its queried value; a param with both values empty counts as unchanged.
void TestModel::paramsChanged()
{
    TOdrParams params;
    QVERIFY(!params.bIsParamsChanged());
    params.Add();
    params.Add()->sParamChanged = "1";
    QVERIFY(params.bIsParamsChanged());
    params.GetItem(1)->sParamQueried = "1";
    QVERIFY(!params.bIsParamsChanged());
}

// Rows are built here because the orders exist only inside this function. A save is sent as AT+,
// the word, =, the params exactly as given, then CR LF. A query has no = and keeps the word's
// case. A search sends the bare word with no prefix or line end. A manager order with a command
// word is sent like a query.
void TestModel::orderTexts_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    TOrders orders;
    QTest::newRow("save with blank") << orders.AddSave("XYZ", "1,a b,3")->sToSendText << "AT+XYZ=1,a b,3\r\n";
    QTest::newRow("save empty params") << orders.AddSave("XYZ", "")->sToSendText << "AT+XYZ=\r\n";
    QTest::newRow("query") << orders.AddQuery("XYZ")->sToSendText << "AT+XYZ\r\n";
    QTest::newRow("query unchanged case") << orders.AddQuery("wAnN")->sToSendText << "AT+wAnN\r\n";
    QTest::newRow("row name") << GetCmdRowName("XYZ") << "cxGrid_Cmd_XYZ";
    QTest::newRow("encode query") << TQueryOrder::EncodeToSend("VER") << "AT+VER\r\n";
    QTest::newRow("encode save") << TSaveOrder::EncodeToSend("WANN", "STATIC,192.168.0.7") << "AT+WANN=STATIC,192.168.0.7\r\n";
    QTest::newRow("encode search") << TSearchOrder::EncodeToSend("www.x.com") << "www.x.com";
    // AddEx returns a TOrder pointer; the cast matches the class asked for.
    auto *search = static_cast<TSearchOrder *>(orders.AddEx(TOrderClass::Search));
    search->SetSearchWord("WORD");
    QTest::newRow("search order") << search->sToSendText << "WORD";
    auto *mgr = static_cast<TManagerOrder *>(orders.AddEx(TOrderClass::Manager));
    mgr->SetCmdWord("Z");
    QTest::newRow("manager order") << mgr->sToSendText << "AT+Z\r\n";
}

void TestModel::orderTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

// FindQueryCmd returns the first query order whose word matches exactly (case-sensitive) and skips
// save orders; it returns nullptr when there is none. Count includes orders of every kind.
void TestModel::findQueryCmd()
{
    TOrders orders;
    orders.AddSave("XYZ", "1");
    QCOMPARE(orders.FindQueryCmd("XYZ"), nullptr); // set orders are never returned
    TQueryOrder *first = orders.AddQuery("XYZ");
    orders.AddQuery("XYZ");
    QCOMPARE(orders.FindQueryCmd("XYZ"), first);
    QCOMPARE(orders.FindQueryCmd("xyz"), nullptr);
    QCOMPARE(orders.Count(), 3);
    orders.Clear();
    QCOMPARE(orders.Count(), 0);
}

// A new order is unexecuted and has a send count of 0. IncSendNum adds one per call and
// ResetSendNum goes back to 0. The status enum's numbers are fixed here, and AddSave does not fill
// Params from its text.
void TestModel::orderKindsAndStatus()
{
    TOrders orders;
    TOrder *o = orders.AddEx(TOrderClass::Query);
    QCOMPARE(o->OrderClass(), TOrderClass::Query);
    QCOMPARE(o->OrderStatus(), osUnExecuted);
    QCOMPARE(o->iSendedNum(), 0);
    o->IncSendNum();
    o->IncSendNum();
    QCOMPARE(o->iSendedNum(), 2);
    o->ResetSendNum();
    QCOMPARE(o->iSendedNum(), 0);
    QCOMPARE(int(osUnExecuted), 0);
    QCOMPARE(int(osRequestTimedOut), 4);
    TSaveOrder *s = orders.AddSave("A", "1,2");
    QCOMPARE(s->Params.Count(), 0);
    QCOMPARE(s->sCmdWord(), QString("A"));
}

QTEST_GUILESS_MAIN(TestModel)
#include "test_model.moc"
