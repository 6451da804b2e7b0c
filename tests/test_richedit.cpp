// The coloured log writer: header lines, kinds, the stream switch, the sinks
// and concurrent writers.
#include "support/uGlobals.h"
#include "support/uRichEditCtrl.h"

#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <stdexcept>
#include <thread>

// Registers TsetHeadType with Qt's meta-type system so that addColumn<TsetHeadType> and QFETCH can
// carry a header filter as test data.
Q_DECLARE_METATYPE(TsetHeadType)

namespace {

// A view that takes its lines one at a time, giving other threads every chance
// to cut in between: only the writer's lock keeps a call's lines together.
class TSlowSink : public ILogSink {
public:
    // Each line is stored under its own short lock, and the thread yields after every line, so two
    // AddLines calls running at once could interleave line by line; twoThreadsWriteWholePairs
    // passes only if the writer itself keeps a whole call's lines together.
    void AddLines(const QList<TrLogLine> &lines) override
    {
        for (const TrLogLine &l : lines) {
            {
                // This mutex only guards the QStringList against concurrent appends; it does
                // nothing to keep one call's header and message adjacent.
                QMutexLocker lock(&FLock);
                Lines << l.sText;
            }
            QThread::yieldCurrentThread();
        }
    }
    QMutex FLock;
    QStringList Lines;
};

// Until it is cleared, this sink reports one line more than TRichEditCtrl::kMaxViewLines, so the
// very first write finds a full view. Clear counts itself in iClears and drops bFull, after which
// LineCount is the recorded count again.
class TFullSink : public TRecordingSink {
public:
    // For example, before any Clear this returns kMaxViewLines + 1; after one Clear and two
    // AddHint calls it returns 4, which is two header lines and two messages.
    qint64 LineCount() const override { return bFull ? TRichEditCtrl::kMaxViewLines + 1 : TRecordingSink::LineCount(); }
    void Clear() override
    {
        ++iClears;
        bFull = false;
        TRecordingSink::Clear();
    }
    bool bFull = true;
    int iClears = 0;
};

// Throws from every AddLines and counts its calls, so a test can show that a second write still
// reached the sink after the first one threw. That second call would never arrive if the exception
// escaped or left the writer's lock held.
class TThrowingSink : public ILogSink {
public:
    void AddLines(const QList<TrLogLine> &) override
    {
        ++iCalls;
        throw std::runtime_error("view gone");
    }
    int iCalls = 0;
};

} // namespace

class TestRichEdit : public QObject {
    Q_OBJECT
private slots:
    // gbShowStream is a global, and showStreamFilter sets it to false; resetting it before and
    // after each test stops that setting leaking into other tests.
    void init() { gbShowStream = true; }
    void cleanup() { gbShowStream = true; }

    void header_data();
    void header();
    void kinds_data();
    void kinds();
    void showStreamFilter_data();
    void showStreamFilter();
    void whoFallback();
    void dateFormat();
    void fullViewCleared();
    void sinkErrorsSwallowed();
    void twoThreadsWriteWholePairs();
    void ansiSink_data();
    void ansiSink();
};

void TestRichEdit::header_data()
{
    QTest::addColumn<TsetHeadType>("filter");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("hat");
    QTest::addColumn<QString>("pattern"); // the header line, or empty when none
    // Matches a time field such as [12:34:56:789] by digit shape only, so the expected header does
    // not depend on the clock.
    const QString t = R"(\[\d\d:\d\d:\d\d:\d\d\d\])";
    // With gDefHeadFilter, the header fields come in this order: kind, who, time, form. The next
    // two rows show that an unknown form (haUnknow) drops the form field and an empty who drops
    // the [who] field.
    QTest::newRow("main log, Tx") << gDefHeadFilter << int(ltTx) << "W" << int(haHex) << R"(>\[Tx ->\]\[W\])" + t + R"(\[Hex\])";
    QTest::newRow("main log, unknown form") << gDefHeadFilter << int(ltTx) << "W" << int(haUnknow) << R"(>\[Tx ->\]\[W\])" + t;
    QTest::newRow("main log, no who") << gDefHeadFilter << int(ltRxOk) << "" << int(haAsc) << R"(>\[Rx <-\])" + t + R"(\[Asc\])";
    QTest::newRow("writer default") << TsetHeadType{htLineType, htWhois, htTime} << int(ltWarn) << "S" << int(haHex)
                                    << R"(>\[Warn\]\[S\])" + t;
    QTest::newRow("date and time") << TsetHeadType{htDate, htTime} << int(ltOk) << "S" << int(haHex)
                                   << R"(>\[\d\d\d\d-\d\d-\d\d\])" + t;
    QTest::newRow("kind only") << TsetHeadType{htLineType} << int(ltCustom) << "S" << int(haHex) << R"(>\[Custom\])";
    // htNull anywhere in the filter suppresses the header entirely. An empty filter also writes no
    // header, not a bare ">". So does a filter whose only field is an unknown form.
    QTest::newRow("htNull wins") << TsetHeadType{htNull, htLineType, htWhois, htTime} << int(ltTx) << "W" << int(haHex) << "";
    QTest::newRow("empty filter: no bare >") << TsetHeadType{} << int(ltTx) << "W" << int(haHex) << "";
    QTest::newRow("only the form, unknown: no header") << TsetHeadType{htHexAscType} << int(ltTx) << "W" << int(haUnknow) << "";
}

void TestRichEdit::header()
{
    QFETCH(TsetHeadType, filter);
    QFETCH(int, kind);
    QFETCH(QString, who);
    QFETCH(int, hat);
    QFETCH(QString, pattern);
    auto sink = std::make_shared<TRecordingSink>();
    // The constructor's name "own" never shows in these rows, because each call passes its own
    // who; "md:" is the prefix that is prepended to the message line.
    TRichEditCtrl w(sink, "own");
    w.HeadFilter = filter;
    w.AddLine("msg", TeLineType(kind), who, THexAscType(hat), "md:");
    const QList<TrLogLine> lines = sink->Lines();
    // Two lines when a header is written (header, then message); one line otherwise.
    QCOMPARE(lines.size(), pattern.isEmpty() ? 1 : 2);
    if (!pattern.isEmpty()) {
        // The header line is plain: window-text colour, not bold, and marked bHead. The kind's
        // colour and weight go only on the message line, as kinds checks.
        QVERIFY2(QRegularExpression("^" + pattern + "$").match(lines[0].sText).hasMatch(), qPrintable(lines[0].sText));
        QCOMPARE(lines[0].Color, TLogColor::WindowText);
        QCOMPARE(lines[0].bHead, true);
        QCOMPARE(lines[0].bBold, false);
    }
    QCOMPARE(lines.last().sText, QStringLiteral("md:msg"));
    QCOMPARE(lines.last().bHead, false);
}

void TestRichEdit::kinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TLogColor>("color");
    QTest::addColumn<bool>("bold");
    QTest::newRow("Tx") << int(ltTx) << "Tx ->" << TLogColor::Blue << false;
    QTest::newRow("RxOk") << int(ltRxOk) << "Rx <-" << TLogColor::Green << false;
    QTest::newRow("RxErr") << int(ltRxErr) << "Rx <-" << TLogColor::Red << true;
    QTest::newRow("RxOther") << int(ltRxOther) << "Rx <-" << TLogColor::WindowText << true;
    QTest::newRow("Hint") << int(ltHint) << "Hint" << TLogColor::WindowText << true;
    QTest::newRow("Warn") << int(ltWarn) << "Warn" << TLogColor::Red << true;
    QTest::newRow("Ok") << int(ltOk) << "Success" << TLogColor::Green << true;
    QTest::newRow("Custom") << int(ltCustom) << "Custom" << TLogColor::WindowText << true;
}

void TestRichEdit::kinds()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(TLogColor, color);
    QFETCH(bool, bold);
    auto sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl w(sink, "");
    // Only the kind field is enabled, so the header is exactly ">[name]". For example, ltRxErr
    // gives ">[Rx <-]", followed by a bold red message line.
    w.HeadFilter = TsetHeadType{htLineType};
    w.AddLine("m", TeLineType(kind), "", haHex, "");
    const QList<TrLogLine> lines = sink->Lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].sText, ">[" + name + "]");
    QCOMPARE(lines[1].Color, color);
    QCOMPARE(lines[1].bBold, bold);
    QCOMPARE(lines[1].bHead, false);
}

void TestRichEdit::showStreamFilter_data()
{
    // Only the four stream kinds (Tx, RxOk, RxErr, RxOther) are dropped while gbShowStream is
    // false; warnings, hints, success and custom lines are always written.
    QTest::addColumn<int>("call"); // 0 AddTx, 1 AddRxOk, 2 RxErr, 3 RxOther, 4 AddWarn, 5 AddHint, 6 AddOk, 7 Custom
    QTest::addColumn<bool>("writtenWhenOff");
    QTest::newRow("AddTx") << 0 << false;
    QTest::newRow("AddRxOk") << 1 << false;
    QTest::newRow("RxErr") << 2 << false;
    QTest::newRow("RxOther") << 3 << false;
    QTest::newRow("AddWarn") << 4 << true;
    QTest::newRow("AddHint") << 5 << true;
    QTest::newRow("AddOk") << 6 << true;
    QTest::newRow("Custom") << 7 << true;
}

void TestRichEdit::showStreamFilter()
{
    QFETCH(int, call);
    QFETCH(bool, writtenWhenOff);
    // Each row runs twice, with the stream shown and then hidden, using a fresh sink and writer
    // each time so the line counts don't carry over between the two runs.
    for (bool show : {true, false}) {
        gbShowStream = show;
        auto sink = std::make_shared<TRecordingSink>();
        TRichEditCtrl w(sink, "who");
        switch (call) {
        case 0: w.AddTx("x"); break;
        case 1: w.AddRxOk("x"); break;
        case 2: w.AddLine("x", ltRxErr, "", haAsc, ""); break;
        case 3: w.AddLine("x", ltRxOther, "", haAsc, ""); break;
        case 4: w.AddWarn("x"); break;
        case 5: w.AddHint("x"); break;
        case 6: w.AddOk("x"); break;
        default: w.AddLine("x", ltCustom, "", haAsc, ""); break;
        }
        QCOMPARE(sink->LineCount() > 0, show || writtenWhenOff);
    }
}

void TestRichEdit::whoFallback()
{
    auto sink = std::make_shared<TRecordingSink>();
    // An explicit who ("Tmp") overrides the writer's name. An omitted who falls back to the
    // constructor's name "Own". A writer with an empty name writes no who field, not "[]".
    TRichEditCtrl w(sink, "Own");
    w.HeadFilter = TsetHeadType{htWhois};
    w.AddWarn("a", "Tmp", "p-");
    w.AddHint("b");
    w.AddTx("c", haHex, "q-");
    TRichEditCtrl nobody(sink, "");
    nobody.HeadFilter = TsetHeadType{htWhois, htLineType};
    nobody.AddOk("d");
    const QList<TrLogLine> l = sink->Lines();
    // 8 = four calls, each giving a header line and a message line.
    QCOMPARE(l.size(), 8);
    QCOMPARE(l[0].sText, QStringLiteral(">[Tmp]"));
    QCOMPARE(l[1].sText, QStringLiteral("p-a"));
    QCOMPARE(l[2].sText, QStringLiteral(">[Own]"));
    QCOMPARE(l[3].sText, QStringLiteral("b"));
    QCOMPARE(l[4].sText, QStringLiteral(">[Own]"));
    QCOMPARE(l[5].sText, QStringLiteral("q-c"));
    QCOMPARE(l[6].sText, QStringLiteral(">[Success]")); // no empty brackets
    QCOMPARE(l[7].sText, QStringLiteral("d"));
}

void TestRichEdit::dateFormat()
{
    auto sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl w(sink, "");
    w.HeadFilter = TsetHeadType{htDate};
    // The date is read both before and after the write, so a write that straddles midnight still
    // matches one of them.
    const QString before = QDate::currentDate().toString("[yyyy-MM-dd]");
    w.AddHint("x");
    const QString after = QDate::currentDate().toString("[yyyy-MM-dd]");
    const QString head = sink->Lines().first().sText;
    QVERIFY2(head == ">" + before || head == ">" + after, qPrintable(head));
}

void TestRichEdit::fullViewCleared()
{
    auto sink = std::make_shared<TFullSink>();
    TRichEditCtrl w(sink, "");
    // The first write finds the view over its limit, clears it once and then writes. The second
    // write sees the real count and does not clear again: 2 headers + 2 messages = 4 lines.
    w.AddHint("first after clearing");
    QCOMPARE(sink->iClears, 1);
    QCOMPARE(sink->Lines().last().sText, QStringLiteral("first after clearing"));
    w.AddHint("second");
    QCOMPARE(sink->iClears, 1);
    QCOMPARE(sink->LineCount(), 4);
}

void TestRichEdit::sinkErrorsSwallowed()
{
    auto sink = std::make_shared<TThrowingSink>();
    TRichEditCtrl w(sink, "");
    // The writer catches the sink's exception and releases its lock. A writer given a null sink
    // accepts writes that go nowhere.
    w.AddHint("a"); // must not throw
    w.AddWarn("b"); // and the lock was released
    QCOMPARE(sink->iCalls, 2);
    TRichEditCtrl none(nullptr, "");
    none.AddHint("nowhere");
}

void TestRichEdit::twoThreadsWriteWholePairs()
{
    auto sink = std::make_shared<TSlowSink>();
    TRichEditCtrl w(sink, "");
    // With only the who field enabled, every call writes exactly two lines, ">[A]" then "A<i>", so
    // 2 threads × 2 lines × 2000 calls = 8000 lines.
    w.HeadFilter = TsetHeadType{htWhois};
    constexpr int kCalls = 2000;
    auto writer = [&w](const QString &who) {
        for (int i = 0; i < kCalls; ++i)
            w.AddLine(who + QString::number(i), ltHint, who, haUnknow, "");
    };
    std::thread t1(writer, QStringLiteral("A"));
    std::thread t2(writer, QStringLiteral("B"));
    t1.join();
    t2.join();
    QCOMPARE(sink->Lines.size(), 2 * 2 * kCalls);
    int next[2] = {0, 0};
    // Stepping through the list in pairs checks that no line from the other thread ever falls
    // between a header and its message.
    for (int i = 0; i < sink->Lines.size(); i += 2) {
        const QString head = sink->Lines[i];
        const QString msg = sink->Lines[i + 1];
        QVERIFY2(head == ">[A]" || head == ">[B]", qPrintable(head));
        // next[who] counts the messages already seen from that thread. head.mid(2, 1) below takes
        // the letter after ">[", so the header ">[B]" with next[1] == 7 expects the message "B7".
        const int who = head == ">[A]" ? 0 : 1;
        // The message right after a header is that same call's, in call order.
        QCOMPARE(msg, head.mid(2, 1) + QString::number(next[who]++));
    }
    QCOMPARE(next[0], kCalls);
    QCOMPARE(next[1], kCalls);
}

void TestRichEdit::ansiSink_data()
{
    QTest::addColumn<bool>("colour");
    QTest::addColumn<QByteArray>("expected");
    // Colour mode wraps a Tx message in ESC[34m … ESC[0m and a warning in ESC[1m ESC[31m … ESC[0m;
    // header lines are never coloured. The CR LF and the lone CR in "AT+VER\r\n\r" each come out
    // as a line feed, ahead of the line's own end.
    QTest::newRow("colour") << true
                            << QByteArray(">[Tx ->][W]\n\x1b[34mAT+VER\n\n\x1b[0m\n>[Warn][W]\n\x1b[1m\x1b[31mbad\x1b[0m\n");
    QTest::newRow("plain") << false << QByteArray(">[Tx ->][W]\nAT+VER\n\n\n>[Warn][W]\nbad\n");
}

void TestRichEdit::ansiSink()
{
    QFETCH(bool, colour);
    QFETCH(QByteArray, expected);
    // A real FILE* stands in for a console. The writer lives only in the inner block, so it is
    // gone before the file is rewound and read back.
    std::FILE *f = std::tmpfile();
    QVERIFY(f);
    {
        TRichEditCtrl w(std::make_shared<TAnsiStreamSink>(f, colour), "W");
        w.HeadFilter = TsetHeadType{htLineType, htWhois};
        w.AddTx("AT+VER\r\n\r");
        w.AddWarn("bad");
    }
    std::rewind(f);
    QByteArray got(4096, '\0');
    // Reads at most 4096 bytes, then shrinks the buffer to the count that fread returned.
    got.resize(static_cast<qsizetype>(std::fread(got.data(), 1, 4096, f)));
    std::fclose(f);
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestRichEdit)
#include "test_richedit.moc"
