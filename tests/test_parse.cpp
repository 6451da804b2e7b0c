// The reply parser on its own: search-reply fields, the read and set
// judgements and the echo attribution.
#include "queuefortest.h"
#include "comm/uParseImpl.h"
#include "support/uGlobals.h"

#include <QtTest>

// Each _data slot feeds the slot of the same name through QFETCH. The other slots build their own
// device, orders and queue.
class TestParse : public QObject {
    Q_OBJECT
private slots:
    void searchFields_data();
    void searchFields();
    void addNewDev_data();
    void addNewDev();
    void queryResult_data();
    void queryResult();
    void saveResult_data();
    void saveResult();
    void queueHeadNeedsWaitingHead();
    void echoAttribution_data();
    void echoAttribution();
    void modeFollowsFlag();
};

void TestParse::searchFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "192.168.0.7,ACCF23000001,MOD,1.0" << QStringList{"192.168.0.7", "ACCF23000001", "MOD", "1.0"};
    // Blanks, tabs and the line end around a field are trimmed, so this row gives the same four
    // fields as the plain one.
    QTest::newRow("blanks around, trailing CR LF")
        << "  192.168.0.7 , ACCF23000001 ,\tMOD , 1.0 \r\n" << QStringList{"192.168.0.7", "ACCF23000001", "MOD", "1.0"};
    // An unquoted blank separates fields just as a comma does, so "my dev" becomes two fields.
    // That is why a five-field reply is rejected in addNewDev.
    QTest::newRow("blank inside the name gives five")
        << "192.168.0.7,ACCF23000001,my dev,1.0" << QStringList{"192.168.0.7", "ACCF23000001", "my", "dev", "1.0"};
    // Inside quotes, commas and blanks stay part of the field, and a doubled quote becomes one
    // quote character.
    QTest::newRow("quoted name keeps blank and comma")
        << "1.2.3.4,ACCF23000001,\"my dev, \"\"x\"\"\",1.0" << QStringList{"1.2.3.4", "ACCF23000001", "my dev, \"x\"", "1.0"};
    QTest::newRow("two commas give an empty field") << "a,,b" << QStringList{"a", "", "b"};
    QTest::newRow("trailing comma gives an empty field") << "a,b," << QStringList{"a", "b", ""};
    QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
    // An empty list comes only from text holding nothing but blanks. A lone comma still yields
    // empty fields, as the rows above show.
    QTest::newRow("only blanks") << " \r\n\t" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("unbalanced quote runs to the end") << "a,\"b,c" << QStringList{"a", "b,c"};
    // A closing quote ends the field even without a comma, so "cd" starts a new one.
    QTest::newRow("text after a closing quote starts a field") << "\"ab\"cd,e" << QStringList{"ab", "cd", "e"};
    // The explicit length of 14 keeps the NUL and "junk,x" inside the QString: 7 characters, the
    // NUL, 4 for junk and 2 for ",x". Splitting stops at the NUL, so only four fields remain.
    QTest::newRow("NUL ends the text") << QString::fromLatin1("a,b,c,d\0junk,x", 14) << QStringList{"a", "b", "c", "d"};
}

void TestParse::searchFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QCOMPARE(TMultiOrderParse::SplitSearchFields(text), fields);
}

void TestParse::addNewDev_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("added");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("name");
    QTest::newRow("valid") << "10.0.0.5,ACCF23000001,MOD-1,2.01\r\n" << true << "ACCF23000001" << "MOD-1";
    // The MAC is found by its form rather than its position, and it keeps its lower case, so the
    // name and MAC end up in the right members even when swapped.
    QTest::newRow("name and MAC swapped") << "10.0.0.5,my-dev,accf23000001,2.01" << true << "accf23000001" << "my-dev";
    QTest::newRow("five fields") << "10.0.0.5,ACCF23000001,my dev,2.01" << false << "" << "";
    QTest::newRow("three fields") << "10.0.0.5,ACCF23000001,MOD" << false << "" << "";
    // The last octet 256 is out of range, so the whole reply is rejected and no device is added.
    QTest::newRow("bad address") << "10.0.0.256,ACCF23000001,MOD,1" << false << "" << "";
    QTest::newRow("the search word echoed back") << "ZERVA.TEST" << false << "" << "";
    QTest::newRow("an AT reply") << "\r\n+OK=1,2,3,4\r\n" << false << "" << "";
}

void TestParse::addNewDev()
{
    QFETCH(QString, text);
    QFETCH(bool, added);
    QFETCH(QString, mac);
    QFETCH(QString, name);
    TMultiOrderParse p(gsDefSearchWord);
    TDevices devs;
    TrBinding b{"10.0.0.1", 48899, "10.0.0.5", 48899, 0};
    TDevice *d = p.AddNewDev(devs, text, b);
    QCOMPARE(d != nullptr, added);
    QCOMPARE(devs.Count(), added ? 1 : 0);
    if (d) {
        QCOMPARE(d->DsMac, mac);
        QCOMPARE(d->DsName, name);
        QCOMPARE(d->DsIp, QStringLiteral("10.0.0.5"));
        // The device also takes on the binding, so its peer address matches the replying module.
        QCOMPARE(d->BindPeerIP(), QStringLiteral("10.0.0.5"));
    }
}

void TestParse::queryResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("values");
    // Unlike the search-reply split, a blank inside a value does not split it. The third
    // parameter, which got no value, is set to "".
    QTest::newRow("values") << "+OK=1,a b" << int(osSuccess) << QStringList{"1", "a b", ""};
    QTest::newRow("lower case") << "+ok=5" << int(osSuccess) << QStringList{"5", "", ""};
    // CR LF pairs inside the reply are removed before splitting, so "1,\r\n2" yields 1 and 2
    // rather than a value with a line end.
    QTest::newRow("line ends inside removed") << "+OK=1,\r\n2\r\n" << int(osSuccess) << QStringList{"1", "2", ""};
    QTest::newRow("quoted value") << "+OK=\"x,y\",z" << int(osSuccess) << QStringList{"x,y", "z", ""};
    // Values beyond the third parameter are dropped. There is one parameter per value slot, and
    // never more.
    QTest::newRow("more values than parameters") << "+OK=1,2,3,4,5" << int(osSuccess) << QStringList{"1", "2", "3"};
    // On failure no parameter is touched, so all three keep the "old" text set before the call.
    QTest::newRow("no =") << "+OK" << int(osFailure) << QStringList{"old", "old", "old"};
    QTest::newRow("error") << "+ERR=-4" << int(osFailure) << QStringList{"old", "old", "old"};
    // Unlike search fields, the reply is not trimmed: a leading blank means it does not start with
    // +OK and is judged a failure.
    QTest::newRow("leading blank") << " +OK=1" << int(osFailure) << QStringList{"old", "old", "old"};
    QTest::newRow("empty") << "" << int(osFailure) << QStringList{"old", "old", "old"};
}

void TestParse::queryResult()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QFETCH(QStringList, values);
    TMultiOrderParse p(gsDefSearchWord);
    TQueryOrder o;
    // Three parameters are preset to "old", so each row shows which ones the parse overwrote,
    // blanked or left alone.
    for (int i = 0; i < 3; ++i)
        o.Params.Add()->sParamQueried = "old";
    o.SetOrderStatus(osWaitResult);
    QCOMPARE(int(p.GetQueryOrder(o, o.Params, text)), status);
    // The judgement is returned; only the order runner changes the status.
    QCOMPARE(o.OrderStatus(), osWaitResult);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(o.Params.GetItem(i)->sParamQueried, values[i]);
}

void TestParse::saveResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");
    QTest::newRow("+OK") << "+OK" << int(osSuccess);
    QTest::newRow("+ok") << "+ok" << int(osSuccess);
    // Only the +OK prefix matters for a set, in either case. Anything after it is ignored.
    QTest::newRow("+OK=1 also succeeds") << "+OK=1" << int(osSuccess);
    QTest::newRow("+ERR") << "+ERR=-1" << int(osFailure);
    QTest::newRow("empty") << "" << int(osFailure);
    // A shortened prefix is not enough; the full +OK is required.
    QTest::newRow("+O") << "+O" << int(osFailure);
}

void TestParse::saveResult()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    TMultiOrderParse p(gsDefSearchWord);
    TSaveOrder o;
    // None of the replies mention X or 1, so the judgement here rests on the reply text alone.
    o.SetCmdParams("X", "1");
    o.SetOrderStatus(osWaitResult);
    QCOMPARE(int(p.GetSaveOrder(o, text)), status);
    QCOMPARE(o.OrderStatus(), osWaitResult);
}

void TestParse::queueHeadNeedsWaitingHead()
{
    TDevice dev;
    // With no orders and nothing queued, there is no head to attribute the reply to.
    QVERIFY(TMultiOrderParse::GetArrOrderByQueueHead(dev, "+OK").isEmpty()); // empty queue
    TQueryOrder *o = dev.Orders.AddQuery("X");
    TQueueForTest queue;
    queue.Push(dev, o);
    // Every status other than osWaitResult makes the head ineligible, even though the order is
    // queued and the reply is a valid +OK.
    for (TOrderStatus s : {osUnExecuted, osSuccess, osFailure, osRequestTimedOut})
    {
        o->SetOrderStatus(s);
        QVERIFY(TMultiOrderParse::GetArrOrderByQueueHead(dev, "+OK").isEmpty());
    }
    o->SetOrderStatus(osWaitResult);
    QCOMPARE(TMultiOrderParse::GetArrOrderByQueueHead(dev, "+OK"), QList<TOrder *>{o});
}

// Echo mode: pieces of text arrive one after another; each line answers the
// order whose command was the previous non-empty line.
void TestParse::echoAttribution_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("attributed"); // "word=reply" per attribution, in order
    QTest::newRow("echo and answer together") << QStringList{"AT+A\r\n+OK=1\r\n"} << QStringList{"A=+OK=1"};
    QTest::newRow("echo, then answer") << QStringList{"AT+A\r\n", "+OK=1\r\n"} << QStringList{"A=+OK=1"};
    QTest::newRow("blank lines between") << QStringList{"AT+B\r\n\r\n\r\n+OK=2\r\n"} << QStringList{"B=+OK=2"};
    QTest::newRow("two exchanges in one piece")
        << QStringList{"AT+A\r\n+OK=1\r\nAT+B\r\n+OK=2\r\n"} << QStringList{"A=+OK=1", "B=+OK=2"};
    // No earlier line names a command, so the reply is attributed to nothing.
    QTest::newRow("answer without echo") << QStringList{"+OK=1\r\n"} << QStringList{};
    QTest::newRow("set order by its full text") << QStringList{"AT+S=1,2\r\n+OK\r\n"} << QStringList{"S=+OK"};
    // The pair is cut in two: the echo keeps its CR, the answer starts with the LF.
    QTest::newRow("line end split across pieces")
        << QStringList{"AT+A\r", "\n+OK=1\r\n"} << QStringList{"A=\n+OK=1"};
}

void TestParse::echoAttribution()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, attributed);
    TDevice dev;
    dev.Orders.AddQuery("A");
    dev.Orders.AddQuery("B");
    // The set order is matched by its whole command text, "S=1,2", as the set-order row expects.
    dev.Orders.AddSave("S", "1,2");
    QStringList got;
    // Each piece goes to the same dev in turn, so an echo in one piece can be answered in the
    // next, as the "echo, then answer" row expects.
    for (const QString &p : pieces)
        for (TOrder *o : TMultiOrderParse::GetArrOrderByEcho(dev, p)) {
            // sCmdWord exists on both order classes but not on TOrder, so the order is cast
            // according to OrderClass. sNewRcv holds the reply text the order was given.
            const QString word = o->OrderClass() == TOrderClass::Save ? static_cast<TSaveOrder *>(o)->sCmdWord()
                                                                       : static_cast<TQueryOrder *>(o)->sCmdWord();
            got << word + "=" + o->sNewRcv;
        }
    QCOMPARE(got, attributed);
}

void TestParse::modeFollowsFlag()
{
    TMultiOrderParse p(gsDefSearchWord);
    TDevice dev;
    TQueryOrder *a = dev.Orders.AddQuery("A");
    TQueueForTest queue;
    queue.Push(dev, a);
    // false selects echo attribution and true selects queue-head attribution. The flag is global,
    // so the test sets it explicitly each time.
    gbWaitModuleRespond = false;
    QCOMPARE(p.GetArrOrder(dev, "AT+A\r\n+OK=1\r\n"), QList<TOrder *>{a}); // echo: status does not matter
    gbWaitModuleRespond = true;
    // a was pushed but never set to osWaitResult. Queue-head attribution, as
    // queueHeadNeedsWaitingHead shows, therefore finds nothing even with the same text.
    QVERIFY(p.GetArrOrder(dev, "AT+A\r\n+OK=1\r\n").isEmpty()); // head not sent yet
}

QTEST_GUILESS_MAIN(TestParse)
#include "test_parse.moc"
