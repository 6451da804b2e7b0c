// The serial port: settings vocabulary, opening and closing, sending, and the
// cutting of received bytes into pieces, against a pseudo-terminal.
#include "comm/uCommCtrl.h"
#include "platform/ansi.h"
#include "ptypair.h"
#include "support/uGlobals.h"

#include <QtTest>

using testsupport::TPtyPair;

namespace {
enum class TKind { Tx, RxOk, Hint, Warn, Ok, Other };

struct TLogLine {
    TKind kind;
    QString whois;
    QString msg;
};

// Bytes sent after the ones under test: what arrives before them has all
// arrived, so a test can check that nothing else did.
const QByteArray kMarker("#marker#");

// A port with its log and received pieces collected.
struct TPortFixture {
    TCommCtrl port;
    std::shared_ptr<TRecordingSink> sink = std::make_shared<TRecordingSink>();
    QList<QByteArray> pieces;

    TPortFixture()
    {
        port.CreatLogCtrl(sink);
        port.OnMyRcvData = [this](TCommCtrl *sender, const QByteArray &b) {
            QVERIFY(sender == &port);
            pieces.append(b);
        };
    }
    // Each call of the writer: its header ">[kind][who][time]" and its message.
    QList<TLogLine> Log() const
    {
        static const QRegularExpression head(QStringLiteral(R"(^>\[([^\]]+)\](?:\[([^\]]*)\])?\[\d\d:\d\d:\d\d:\d\d\d\]$)"));
        QList<TLogLine> out;
        for (const QList<TrLogLine> &call : sink->Calls()) {
            if (call.size() != 2)
                return {}; // every line of the port has a header
            const auto m = head.match(call[0].sText);
            if (!m.hasMatch())
                return {};
            const QString k = m.captured(1);
            const TKind kind = k == QLatin1String("Tx ->")     ? TKind::Tx
                               : k == QLatin1String("Rx <-")   ? TKind::RxOk
                               : k == QLatin1String("Hint")    ? TKind::Hint
                               : k == QLatin1String("Warn")    ? TKind::Warn
                               : k == QLatin1String("Success") ? TKind::Ok
                                                               : TKind::Other;
            out.append({kind, m.captured(2), call[1].sText});
        }
        return out;
    }
    QStringList Lines(TKind kind) const
    {
        QStringList out;
        for (const TLogLine &l : Log())
            if (l.kind == kind)
                out << l.msg;
        return out;
    }
    bool WaitPieces(int n, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return pieces.size() >= n; }, timeoutMs);
    }
};
} // namespace

class TestCommCtrl : public QObject {
    Q_OBJECT
private slots:
    void readIntervalByBaud_data();
    void readIntervalByBaud();
    void vocabulary();
    void fillNames();
    void fcTypeByName_data();
    void fcTypeByName();
    void comPortNames();

    void openLineAndClose();
    void openFailureLeavesPortUsable();
    void refusedSettingIsLoggedNotFatal();
    void piecesCutByGaps_data();
    void piecesCutByGaps();
    void sendForms_data();
    void sendForms();
    void sendRefused_data();
    void sendRefused();
    void endlessStreamIsDeliveredInPieces();
    void farEndClosesMidRead();
};

void TestCommCtrl::readIntervalByBaud_data()
{
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<quint32>("ms");
    const QList<QPair<quint32, quint32>> table = {
        {300, 250}, {600, 250}, {1200, 250}, {1201, 251}, {2400, 236}, {4800, 207}, {9600, 148},
        {19200, 31}, {20000, 21}, {20001, 100}, {38400, 100}, {43000, 100}, {56000, 100},
        {57600, 100}, {115200, 100}, {0, 250}};
    for (const auto &[baud, ms] : table)
        QTest::addRow("%u", baud) << baud << ms;
}

void TestCommCtrl::readIntervalByBaud()
{
    QFETCH(quint32, baud);
    QFETCH(quint32, ms);
    QCOMPARE(ReadIntervalByBaud(baud), ms);
}

void TestCommCtrl::vocabulary()
{
    QCOMPARE(ParityName(prNone), QStringLiteral("None"));
    QCOMPARE(ParityName(prSpace), QStringLiteral("Space"));
    QCOMPARE(ParityName(5), QString());
    QCOMPARE(ParityName(-1), QString());
    QCOMPARE(ByteSizeName(bs7), QStringLiteral("_7"));
    QCOMPARE(StopBitsName(sb1_5), QStringLiteral("_1_5"));
    QCOMPARE(ParityByName(QStringLiteral("Mark")), int(prMark));
    QCOMPARE(ParityByName(QStringLiteral("mark")), -1);
    QCOMPARE(ByteSizeByName(QStringLiteral("_5")), int(bs5));
    QCOMPARE(ByteSizeByName(QStringLiteral("8")), -1);
    QCOMPARE(StopBitsByName(QStringLiteral("_2")), int(sb2));
    QCOMPARE(StopBitsByName(QString()), -1);
    // Every name maps back to its value.
    for (int v = 0; v < 5; ++v)
        QCOMPARE(ParityByName(ParityName(v)), v);
    for (int v = 0; v < 4; ++v)
        QCOMPARE(ByteSizeByName(ByteSizeName(v)), v);
    for (int v = 0; v < 3; ++v)
        QCOMPARE(StopBitsByName(StopBitsName(v)), v);
}

void TestCommCtrl::fillNames()
{
    QStringList list{QStringLiteral("stale")};
    QCOMPARE(FillParityNames(list, prEven), 2);
    QCOMPARE(list, (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    QCOMPARE(FillParityNames(list, 9), 0);
    QCOMPARE(FillByteSizeNames(list, bs6), 1);
    QCOMPARE(list, (QStringList{"_5", "_6", "_7", "_8"}));
    QCOMPARE(FillByteSizeNames(list, -3), 3);
    QCOMPARE(FillStopBitsNames(list, sb2), 2);
    QCOMPARE(list, (QStringList{"_1", "_1_5", "_2"}));
    QCOMPARE(FillStopBitsNames(list, 7), 0);
}

void TestCommCtrl::fcTypeByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fc");
    QTest::newRow("FC") << "FC" << int(ftRtcCts);
    QTest::newRow("FCR") << "FCR" << int(ftXonXoff);
    QTest::newRow("NFC") << "NFC" << int(ftNone);
    QTest::newRow("lower fc") << "fc" << int(ftNone);
    QTest::newRow("FC blank") << "FC " << int(ftNone);
    QTest::newRow("empty") << "" << int(ftNone);
}

void TestCommCtrl::fcTypeByName()
{
    QFETCH(QString, name);
    QFETCH(int, fc);
    QCOMPARE(int(FcTypeByName(name)), fc);
}

void TestCommCtrl::comPortNames()
{
    // Whatever the machine has: the current name is found where the list has it.
    QStringList list{QStringLiteral("stale")};
    const QStringList names = GetComPortNames();
    QCOMPARE(FillComPorts(list, QString()), -1);
    QCOMPARE(list, names);
    QCOMPARE(FillComPorts(list, QStringLiteral("no-such-port")), -1);
    if (!names.isEmpty())
        QCOMPARE(FillComPorts(list, names.last()), int(names.size() - 1));
}

void TestCommCtrl::openLineAndClose()
{
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.SetCommName(pty.SlavePath());
    f.port.SetBaudRate(9600);
    f.port.SetReadIntervalTimeout(50); // replaced by the baud rate's value at Open
    QVERIFY(f.port.Open());
    QVERIFY(f.port.OpenStatus());
    QCOMPARE(f.port.ReadIntervalTimeout(), 148u);
    QCOMPARE(f.port.LogCtrl()->Whois, pty.SlavePath());
    const QStringList ok = f.Lines(TKind::Ok);
    QCOMPARE(ok.size(), 1);
    QCOMPARE(ok.first(), pty.SlavePath() + QStringLiteral(" (9600,None,_8,_1,148) Opend "));
    QVERIFY(f.Lines(TKind::Warn).isEmpty());

    QVERIFY(f.port.Close());
    QVERIFY(!f.port.OpenStatus());
    QCOMPARE(f.Log().last().kind, TKind::Ok);
    QCOMPARE(f.Log().last().msg, QStringLiteral("Serial port ") + pty.SlavePath() + QStringLiteral(" closed"));
    QCOMPARE(f.Log().last().whois, pty.SlavePath());
    QCOMPARE(f.port.LogCtrl()->Whois, QString());

    // Reopening works and follows a new baud rate.
    f.port.SetBaudRate(115200);
    QVERIFY(f.port.Open());
    QVERIFY(f.Lines(TKind::Ok).last().endsWith(QStringLiteral("(115200,None,_8,_1,100) Opend ")));
}

void TestCommCtrl::openFailureLeavesPortUsable()
{
    TPortFixture f;
    const QString missing = QStringLiteral("/dev/mirdo-no-such-port");
    f.port.SetCommName(missing);
    QVERIFY(!f.port.Open());
    QVERIFY(!f.port.OpenStatus());
    const QStringList warn = f.Lines(TKind::Warn);
    QCOMPARE(warn.size(), 1);
    QCOMPARE(warn.first(), missing + QStringLiteral(" Open Failure "));
    QCOMPARE(f.port.LogCtrl()->Whois, QString());
    QVERIFY(!f.port.SendStr("AT\r\n"));
    QCOMPARE(f.Lines(TKind::Warn).last(), QStringLiteral("Send failure !"));

    // An empty name fails the same way.
    f.port.SetCommName(QString());
    QVERIFY(!f.port.Open());
    QCOMPARE(f.Lines(TKind::Warn).last(), QStringLiteral(" Open Failure "));
    QCOMPARE(f.Lines(TKind::Hint).last(), QStringLiteral("No port name given"));

    // The same object opens a real port afterwards.
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    f.port.SetCommName(pty.SlavePath());
    QVERIFY(f.port.Open());
    QVERIFY(f.port.SendStr("AT\r\n"));
    QCOMPARE(pty.ReadUntil("AT\r\n", 5000), QByteArray("AT\r\n"));

    // Without a log writer the result is the same, silently.
    TCommCtrl quiet;
    quiet.SetCommName(missing);
    QVERIFY(!quiet.Open());
}

void TestCommCtrl::refusedSettingIsLoggedNotFatal()
{
    // No port takes a baud rate of 0; a pseudo-terminal may also refuse
    // parity and 7 data bits. Each refusal is one hint; the port stays open.
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.SetCommName(pty.SlavePath());
    f.port.SetBaudRate(0);
    f.port.SetParity(prEven);
    f.port.SetByteSize(bs7);
    f.port.SetStopBits(sb2);
    f.port.SetHardwareFlowControl(true);
    QVERIFY(f.port.Open());
    QVERIFY(f.port.OpenStatus());
    const QStringList hints = f.Lines(TKind::Hint);
    QVERIFY(!hints.isEmpty());
    QVERIFY2(hints.first().startsWith(pty.SlavePath() + QStringLiteral(": the port refused baud rate 0")),
             qPrintable(hints.first()));
    for (const QString &h : hints)
        QVERIFY2(h.startsWith(pty.SlavePath() + QStringLiteral(": the port refused ")), qPrintable(h));
    QVERIFY(f.Lines(TKind::Warn).isEmpty());
    QCOMPARE(f.Lines(TKind::Ok), QStringList{pty.SlavePath() + QStringLiteral(" (0,Even,_7,_2,250) Opend ")});
    QVERIFY(f.port.SendStr("AT\r\n"));
    QCOMPARE(pty.ReadUntil("AT\r\n", 5000), QByteArray("AT\r\n"));
}

// Each step writes bytes from the far end, then pauses. A short pause (well
// under the read interval) keeps the bytes in one piece, a long one (well over
// it) ends the piece.
void TestCommCtrl::piecesCutByGaps_data()
{
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QList<int>>("pausesMs");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::newRow("one write") << QByteArrayList{"+OK=1,2\r\n"} << QList<int>{0}
                               << QByteArrayList{"+OK=1,2\r\n"};
    QTest::newRow("short gaps join") << QByteArrayList{"+O", "K=", "9\r\n"} << QList<int>{20, 20, 0}
                                     << QByteArrayList{"+OK=9\r\n"};
    QTest::newRow("long gap cuts") << QByteArrayList{"a", "+ok"} << QList<int>{700, 0}
                                   << QByteArrayList{"a", "+ok"};
    QTest::newRow("split a") << QByteArrayList{"a", "\r\n"} << QList<int>{700, 0}
                             << QByteArrayList{"a", "\r\n"};
    QTest::newRow("mixed") << QByteArrayList{"x", "y", "z"} << QList<int>{20, 700, 0}
                           << QByteArrayList{"xy", "z"};
    QTest::newRow("binary") << QByteArrayList{QByteArray("\x00\xff\x80", 3)} << QList<int>{0}
                            << QByteArrayList{QByteArray("\x00\xff\x80", 3)};
}

void TestCommCtrl::piecesCutByGaps()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(QList<int>, pausesMs);
    QFETCH(QByteArrayList, pieces);
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.SetCommName(pty.SlavePath());
    f.port.SetBaudRate(1200);
    QVERIFY(f.port.Open());
    QCOMPARE(f.port.ReadIntervalTimeout(), 250u);
    for (int i = 0; i < writes.size(); ++i) {
        QVERIFY(pty.Write(writes[i]));
        if (pausesMs[i] > 0)
            pty.ReadFor(pausesMs[i]);
    }
    QVERIFY(f.WaitPieces(static_cast<int>(pieces.size())));
    // Nothing more trails behind: the piece after them is the marker written
    // once they were all in. Pieces are handed on in the order the bytes came.
    QVERIFY(pty.Write(kMarker));
    QVERIFY(f.WaitPieces(static_cast<int>(pieces.size()) + 1));
    QCOMPARE(f.pieces, pieces + QByteArrayList{kMarker});
    // Each piece was logged as received before it was handed on.
    QCOMPARE(f.Lines(TKind::RxOk).size(), pieces.size() + 1);
}

void TestCommCtrl::sendForms_data()
{
    QTest::addColumn<int>("form");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QStringList>("lines");
    const QByteArray ver("AT+VER\r\n");
    QTest::newRow("asc") << int(haAsc) << ver << QStringList{"AT+VER\r\n"};
    QTest::newRow("hex") << int(haHex) << ver << QStringList{"41 54 2B 56 45 52 0D 0A "};
    QTest::newRow("both") << int(haUnknow) << ver << QStringList{"41 54 2B 56 45 52 0D 0A ", "AT+VER\r\n"};
    const QString mid = QStringLiteral("AT+MID=网关\r\n");
    QTest::newRow("8-bit text") << int(haAsc) << StringToAnsi(mid) << QStringList{mid};
}

void TestCommCtrl::sendForms()
{
    QFETCH(int, form);
    QFETCH(QByteArray, wire);
    QFETCH(QStringList, lines);
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.LogCtrl()->DataHexAscType = static_cast<THexAscType>(form);
    f.port.SetCommName(pty.SlavePath());
    f.port.SetBaudRate(115200);
    QVERIFY(f.port.Open());
    QVERIFY(f.port.SendStr(wire));
    QCOMPARE(pty.ReadUntil("\r\n", 5000), wire);
    QCOMPARE(f.Lines(TKind::Tx), lines);
    for (const TLogLine &l : f.Log())
        QCOMPARE(l.whois, pty.SlavePath());

    // Received bytes are logged in the same forms.
    QVERIFY(pty.Write(wire));
    QVERIFY(f.WaitPieces(1));
    QCOMPARE(f.Lines(TKind::RxOk), lines);
}

void TestCommCtrl::sendRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty text") << true << QByteArray();
    QTest::newRow("over 65535 bytes") << true << QByteArray(65536 + 5, 'x');
    QTest::newRow("closed port") << false << QByteArray("AT\r\n");
}

void TestCommCtrl::sendRefused()
{
    QFETCH(bool, open);
    QFETCH(QByteArray, text);
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.SetCommName(pty.SlavePath());
    QVERIFY(f.port.Open());
    if (!open)
        f.port.Close();
    f.sink->Clear();
    QVERIFY(!f.port.SendStr(text));
    QCOMPARE(f.Lines(TKind::Warn), QStringList{QStringLiteral("Send failure !")});
    QVERIFY(f.Lines(TKind::Tx).isEmpty());
    // Nothing reached the far end, not even a shortened text: the first bytes
    // it reads are those of the marker sent afterwards.
    if (!open)
        QVERIFY(f.port.Open());
    QVERIFY(f.port.SendStr(kMarker));
    QCOMPARE(pty.ReadUntil(kMarker, 5000), kMarker);
}

void TestCommCtrl::endlessStreamIsDeliveredInPieces()
{
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    TPortFixture f;
    f.port.SetCommName(pty.SlavePath());
    QVERIFY(f.port.Open());
    f.port.SetReadIntervalTimeout(60000); // the far end never pauses that long
    const QByteArray block(1000, 'q');
    int written = 0;
    while (f.pieces.isEmpty() && written < 200) {
        QVERIFY(pty.Write(block));
        ++written;
        pty.ReadFor(1);
    }
    QVERIFY(!f.pieces.isEmpty());
    QCOMPARE(f.pieces.first().size(), TCommCtrl::kMaxPieceBytes);
}

void TestCommCtrl::farEndClosesMidRead()
{
    auto pty = std::make_unique<TPtyPair>();
    QVERIFY(pty->IsValid());
    TPortFixture f;
    const QString path = pty->SlavePath();
    f.port.SetCommName(path);
    f.port.SetBaudRate(1200); // 250 ms read interval: the hang-up comes mid-piece
    QVERIFY(f.port.Open());
    QVERIFY(pty->Write("+OK=half"));
    pty->ReadFor(20);
    pty.reset(); // the cable is pulled
    QVERIFY(QTest::qWaitFor([&] { return !f.port.OpenStatus(); }, 5000));
    // What came before the loss is still handed on (once: see the end).
    QCOMPARE(f.pieces, QByteArrayList{"+OK=half"});
    QCOMPARE(f.Log().at(1).kind, TKind::RxOk); // the piece, before the loss is reported
    const QStringList warn = f.Lines(TKind::Warn);
    QCOMPARE(warn.size(), 1);
    QVERIFY2(warn.first().startsWith(path + QStringLiteral(" lost")), qPrintable(warn.first()));
    QCOMPARE(f.Lines(TKind::Ok).last(), QStringLiteral("Serial port ") + path + QStringLiteral(" closed"));
    // The port reports closed, refuses writes and can be asked to open again.
    QVERIFY(!f.port.SendStr("AT\r\n"));
    QCOMPARE(f.Lines(TKind::Warn).last(), QStringLiteral("Send failure !"));
    QVERIFY(f.port.Close());

    // Opened again on another cable: the next piece handed on is what that far
    // end sends, so the lost piece was not handed on a second time, and the
    // loss was reported once.
    TPtyPair again;
    QVERIFY(again.IsValid());
    f.port.SetCommName(again.SlavePath());
    QVERIFY(f.port.Open());
    QVERIFY(again.Write(kMarker));
    QVERIFY(f.WaitPieces(2));
    QCOMPARE(f.pieces, (QByteArrayList{"+OK=half", kMarker}));
    QCOMPARE(f.Lines(TKind::Warn).filter(QStringLiteral(" lost")).size(), 1);
    QVERIFY(f.port.Close());
}

QTEST_GUILESS_MAIN(TestCommCtrl)
#include "test_commctrl.moc"
