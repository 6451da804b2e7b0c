// The log view picks the fonts: the writer only says which line is a header.
#include "app/uLogView.h"
#include "support/uRichEditCtrl.h"

#include <QtTest>

class TestGuiLogView : public QObject {
    Q_OBJECT
private slots:
    void fontsByLineRole_data();
    void fontsByLineRole();
};

void TestGuiLogView::fontsByLineRole_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("bold");
    QTest::newRow("Tx: plain message") << int(ltTx) << false;
    QTest::newRow("Warn: bold message") << int(ltWarn) << true;
}

// A writer's header and message reach the view through its sink and are drawn
// with the view's header and message fonts.
void TestGuiLogView::fontsByLineRole()
{
    QFETCH(int, kind);
    QFETCH(bool, bold);
    TLogView view;
    auto sink = std::make_shared<TGuiLogSink>(&view);
    TRichEditCtrl w(sink, "who");
    w.HeadFilter = TsetHeadType{htLineType, htWhois};
    w.AddLine("message", TeLineType(kind), "", haHex, "");
    QTRY_COMPARE(view.Model()->rowCount(), 2);

    const QFont base = view.font();
    const TrLogLine &head = view.Model()->Line(0);
    const TrLogLine &msg = view.Model()->Line(1);
    QVERIFY(head.bHead);
    QVERIFY(!msg.bHead);
    QCOMPARE(msg.sText, QStringLiteral("message"));
    const QFont headFont = TLogView::LineFont(head, base);
    const QFont msgFont = TLogView::LineFont(msg, base);
    QCOMPARE(headFont.pointSize(), TLogView::kHeadFontSize);
    QCOMPARE(headFont.bold(), false);
    QCOMPARE(msgFont.pointSize(), TLogView::kMsgFontSize);
    QCOMPARE(msgFont.bold(), bold);
    QVERIFY(TLogView::kHeadFontSize < TLogView::kMsgFontSize);
}

QTEST_MAIN(TestGuiLogView)
#include "test_gui_logview.moc"
