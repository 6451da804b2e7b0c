// The log view picks the fonts and colours: the writer only says which line is
// a header and which colour its kind has. Long lines wrap; the context menu
// copies, selects, saves and clears.
#include "app/uLogView.h"
#include "support/uGlobals.h"
#include "support/uRichEditCtrl.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

namespace {

// Members are built in the order declared, so the view exists before the sink that points at it,
// and the sink before the writer that feeds it; they are destroyed in reverse, the writer first.
struct TViewFixture {
    TLogView view;
    std::shared_ptr<TGuiLogSink> sink = std::make_shared<TGuiLogSink>(&view);
    TRichEditCtrl log{sink, QStringLiteral("UDP")};

    TViewFixture()
    {
        // A process-wide flag, set in every fixture and never reset by these tests, so all later
        // tests in the process run with it on.
        gbShowStream = true;
        // No header rows by default, so each hint or AddLine gives one row. contextMenu relies on
        // this to get exactly two rows from two hints; saveLogAsWritesTimes switches headers back
        // on.
        log.HeadFilter = TsetHeadType{htNull};
        // A frozen clock makes every line's time stamp the same, so saveLogAsWritesTimes can
        // compare whole lines of the saved file.
        view.Model()->Now = [] { return QDateTime(QDate(2026, 3, 4), QTime(12, 34, 56, 789)); };
    }
    // findChild returns null when the menu has no action of that object name, so the names passed
    // here must match those CreateContextMenu gives its actions.
    QAction *MenuAction(QMenu *menu, const char *name)
    {
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    }
};

} // namespace

class TestGuiLogView : public QObject {
    Q_OBJECT
private slots:
    void fontsByLineRole_data();
    void fontsByLineRole();
    void tones_data();
    void tones();
    void longLinesWrap();
    void rowsAsHighAsTheirWrappedText();
    void saveLogAsWritesTimes();
    void saveLogAsFailureSaysWhy();
    void contextMenu();
};

void TestGuiLogView::fontsByLineRole_data()
{
    // The line kind travels as an int and is cast back to TeLineType in the test.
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
    // With line type and writer in the header filter, one AddLine gives two rows: the header
    // first, then the message.
    w.HeadFilter = TsetHeadType{htLineType, htWhois};
    w.AddLine("message", TeLineType(kind), "", haHex, "");
    // QTRY_ polls the event loop, so rows the sink delivers later are still counted.
    QTRY_COMPARE(view.Model()->rowCount(), 2);

    const QFont base = view.font();
    const TrLogLine &head = view.Model()->Line(0);
    const TrLogLine &msg = view.Model()->Line(1);
    QVERIFY(head.bHead);
    QVERIFY(!msg.bHead);
    QCOMPARE(msg.sText, QStringLiteral("message"));
    // LineFont works from the line and a base font alone. The header's size and weight never
    // depend on the kind; only the message's boldness does.
    const QFont headFont = TLogView::LineFont(head, base);
    const QFont msgFont = TLogView::LineFont(msg, base);
    QCOMPARE(headFont.pointSize(), TLogView::kHeadFontSize);
    QCOMPARE(headFont.bold(), false);
    QCOMPARE(msgFont.pointSize(), TLogView::kMsgFontSize);
    QCOMPARE(msgFont.bold(), bold);
    QVERIFY(TLogView::kHeadFontSize < TLogView::kMsgFontSize);
}

void TestGuiLogView::tones_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    QTest::newRow("ok reply green") << int(ltRxOk) << "+OK=115200,8,1,NONE,NFC" << int(TLogTone::Green);
    QTest::newRow("error reply") << int(ltRxOk) << "+ERR=-4" << int(TLogTone::Error);
    // The echoed command comes first, so the tone cannot come from the reply's first characters
    // alone; the +ERR on the second line makes it Error.
    QTest::newRow("error reply after echo") << int(ltRxOk) << "AT+UART=9\r\n+ERR=-2" << int(TLogTone::Error);
    QTest::newRow("success line") << int(ltOk) << "Set success" << int(TLogTone::Green);
    // The kind is a success kind, yet the text decides: "fail" or a time-out gives Error.
    QTest::newRow("failure in a success colour") << int(ltOk) << "Query fail" << int(TLogTone::Error);
    QTest::newRow("time-out in a success colour") << int(ltOk) << "Request Timed Out" << int(TLogTone::Error);
    QTest::newRow("warning stays red") << int(ltWarn) << "Enter config mode Failure!   T_T " << int(TLogTone::Red);
    QTest::newRow("sent text blue") << int(ltTx) << "AT+VER" << int(TLogTone::Blue);
    QTest::newRow("hint plain") << int(ltHint) << "hello" << int(TLogTone::WindowText);
}

// Error replies and failures never share the green of "+OK"; the error colour
// is a colour of its own.
void TestGuiLogView::tones()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(int, tone);
    TViewFixture f;
    f.log.AddLine(text, TeLineType(kind), QString(), haAsc, QString());
    QTRY_VERIFY(f.view.Model()->rowCount() > 0);
    // Only the last row is checked, so a header row in front of the message would not change the
    // result.
    const int last = f.view.Model()->rowCount() - 1;
    QCOMPARE(int(LogToneOf(f.view.Model()->Line(last))), tone);
    const QColor shown = f.view.Model()->data(f.view.Model()->index(last), Qt::ForegroundRole).value<QColor>();
    // The model's foreground colour is expected to be LogToneColor worked out from a default
    // palette.
    QCOMPARE(shown, LogToneColor(TLogTone(tone), QPalette()));
    const QPalette pal;
    QVERIFY(LogToneColor(TLogTone::Error, pal) != LogToneColor(TLogTone::Green, pal));
    QVERIFY(LogToneColor(TLogTone::Error, pal) != LogToneColor(TLogTone::Red, pal));
}

// A line longer than the view is as tall as its wrapped lines and never wider
// than the view; a short line stays one line high.
void TestGuiLogView::longLinesWrap()
{
    TViewFixture f;
    // At 320 px wide, the 40 "wordN " pieces (about 270 characters) need at least three lines.
    f.view.resize(320, 400);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    f.log.AddHint(QStringLiteral("short"));
    QString longLine;
    for (int i = 0; i < 40; ++i)
        longLine += QStringLiteral("word%1 ").arg(i);
    f.log.AddHint(longLine);
    // A word with no spaces can only wrap inside the word; it must still fit the width, with no
    // horizontal scroll bar.
    f.log.AddHint(QString(200, QLatin1Char('x'))); // one word wider than the view
    QTRY_COMPARE(f.view.Model()->rowCount(), 3);
    const QRect shortRect = f.view.visualRect(f.view.Model()->index(0));
    const QRect longRect = f.view.visualRect(f.view.Model()->index(1));
    const QRect wordRect = f.view.visualRect(f.view.Model()->index(2));
    QVERIFY(shortRect.height() > 0);
    QVERIFY2(longRect.height() >= 3 * shortRect.height(), qPrintable(QString::number(longRect.height())));
    QVERIFY(wordRect.height() >= 2 * shortRect.height());
    QVERIFY(longRect.width() <= f.view.viewport()->width());
    QVERIFY(!f.view.horizontalScrollBar()->isVisible());

    // Wider view, fewer wrapped lines.
    f.view.resize(900, 400);
    // The row heights are laid out again after the resize, which may happen later, hence QTRY_.
    QTRY_VERIFY(f.view.visualRect(f.view.Model()->index(1)).height() < longRect.height());
}

// A row is exactly as high as the text its paint lays out, at every width:
// one too low draws its second line over the next row. Lines of the kinds
// the log shows (Chinese, bold, long command words) at every width from
// narrow to wide.
void TestGuiLogView::rowsAsHighAsTheirWrappedText()
{
    TViewFixture f;
    f.view.resize(400, 600);
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    // Words of different lengths move the wrap point, so some widths break a line just before or
    // after the bracketed word.
    const QStringList words = {QStringLiteral("SOCKA"), QStringLiteral("SOCKPORTA"), QStringLiteral("CANBAUD"),
                               QStringLiteral("WANN"), QStringLiteral("SOCKLKB")};
    for (const QString &w : words) {
        f.log.AddOk(QString::fromUtf8("查询成功-000000000001-[%1]").arg(w));
        f.log.AddHint(QStringLiteral("Query success-000000000001-[%1]").arg(w));
    }
    QTRY_VERIFY(f.view.Model()->rowCount() >= 2 * int(words.size()));
    const int rows = f.view.Model()->rowCount();
    QAbstractItemDelegate *delegate = f.view.itemDelegate();
    // Every width from 150 to 420 px is tried one pixel at a time, because a row that is one line
    // too low shows up only at some widths.
    for (int width = 150; width <= 420; ++width) {
        f.view.resize(width, 600);
        // The test lays text out in the viewport width less 8 px; these 8 px stand for the
        // delegate's padding, so the two must change together.
        const int avail = f.view.viewport()->width() - 8;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex index = f.view.Model()->index(r);
            QStyleOptionViewItem option;
            option.font = f.view.font();
            const QFont font = TLogView::LineFont(f.view.Model()->Line(r), option.font);
            QTextLayout layout(f.view.Model()->Line(r).sText, font);
            QTextOption wrap;
            // The same wrap mode as the painted text. Under plain word wrap, a run of 200 x's
            // would stay one line and the count would be too low.
            wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(wrap);
            layout.beginLayout();
            int lines = 0;
            // Each createLine takes the text that fits in avail pixels. For example, if a Chinese
            // line needs 2 lines at 150 px and lines are 15 px high, the row must be at least 30
            // px.
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(avail);
                ++lines;
            }
            layout.endLayout();
            // The delegate's size hint is the height the view gives the row.
            const int high = delegate->sizeHint(option, index).height();
            const int lineHeight = QFontMetrics(font).height();
            QVERIFY2(high >= lines * lineHeight,
                     qPrintable(QStringLiteral("width %1, row %2 '%3': %4 line(s) of %5 px in a row %6 px high")
                                    .arg(width)
                                    .arg(r)
                                    .arg(f.view.Model()->Line(r).sText)
                                    .arg(lines)
                                    .arg(lineHeight)
                                    .arg(high)));
        }
    }
}

void TestGuiLogView::saveLogAsWritesTimes()
{
    TViewFixture f;
    // With headers on, both the Tx line and the warning get a header row, so at least four rows.
    f.log.HeadFilter = TsetHeadType{htLineType, htWhois};
    f.log.AddTx(QStringLiteral("AT+VER\r\n"), haAsc, QString());
    f.log.AddWarn(QStringLiteral("Request Timed Out"));
    QTRY_VERIFY(f.view.Model()->rowCount() >= 4);
    QTemporaryDir dir;
    const QString file = dir.filePath("log.txt");
    QString why;
    QVERIFY2(f.view.SaveLogAs(file, &why), qPrintable(why));
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
    // Empty parts are dropped and the count must equal the row count, so each row is saved as
    // exactly one line; the Tx text's trailing CR LF does not survive into the file.
    const QStringList lines = QString::fromUtf8(in.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), f.view.Model()->rowCount());
    for (const QString &l : lines)
        QVERIFY2(l.startsWith("2026-03-04 12:34:56.789 "), qPrintable(l));
    // Each line is the time to the millisecond, a space, then the row's text. Here the text is the
    // header with the direction and the writer's name from the fixture.
    QCOMPARE(lines.at(0), QStringLiteral("2026-03-04 12:34:56.789 >[Tx ->][UDP]"));
    QCOMPARE(lines.at(1), QStringLiteral("2026-03-04 12:34:56.789 AT+VER"));
    QVERIFY(lines.last().endsWith(" Request Timed Out"));
}

// A file that cannot be written leaves the old one alone and says why; the
// menu's Save Log As... reports through logSaved.
void TestGuiLogView::saveLogAsFailureSaysWhy()
{
    TViewFixture f;
    f.log.AddHint(QStringLiteral("hello"));
    QTRY_COMPARE(f.view.Model()->rowCount(), 1);
    QTemporaryDir dir;
    // The folder does not exist, so the file cannot be created.
    const QString missing = dir.filePath("no-such-dir/log.txt");
    QString why;
    QVERIFY(!f.view.SaveLogAs(missing, &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!QFile::exists(missing));

    QSignalSpy saved(&f.view, &TLogView::logSaved);
    // AskSaveFile is used in place of the file dialog and returns the chosen path.
    f.view.AskSaveFile = [&](QWidget *) { return missing; };
    std::unique_ptr<QMenu> menu(f.view.CreateContextMenu());
    f.MenuAction(menu.get(), "LogSaveAs")->trigger();
    QCOMPARE(saved.size(), 1);
    // logSaved carries success, the path and the reason. The reason equals the one SaveLogAs gave
    // for the same path.
    QCOMPARE(saved.at(0).at(0).toBool(), false);
    QCOMPARE(saved.at(0).at(1).toString(), missing);
    QCOMPARE(saved.at(0).at(2).toString(), why);

    // Cancelling the dialog saves nothing and says nothing.
    f.view.AskSaveFile = [](QWidget *) { return QString(); };
    f.MenuAction(menu.get(), "LogSaveAs")->trigger();
    QCOMPARE(saved.size(), 1);
}

void TestGuiLogView::contextMenu()
{
    TViewFixture f;
    {
        std::unique_ptr<QMenu> empty(f.view.CreateContextMenu());
        // With no rows, both Save Log As and Copy are disabled.
        QVERIFY(!f.MenuAction(empty.get(), "LogSaveAs")->isEnabled());
        QVERIFY(!f.MenuAction(empty.get(), "LogCopy")->isEnabled());
    }
    f.log.AddHint(QStringLiteral("one"));
    f.log.AddHint(QStringLiteral("two"));
    QTRY_COMPARE(f.view.Model()->rowCount(), 2);
    std::unique_ptr<QMenu> menu(f.view.CreateContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    // Separators are skipped; the remaining captions must appear in this order.
    QCOMPARE(texts, (QStringList{"Copy", "Select All", "Save Log As...", "Clear"}));

    f.MenuAction(menu.get(), "LogSelectAll")->trigger();
    QCOMPARE(f.view.selectionModel()->selectedRows().size(), 2);
    // The menu is built again so that Copy's enabled state reflects the new selection.
    menu.reset(f.view.CreateContextMenu());
    QVERIFY(f.MenuAction(menu.get(), "LogCopy")->isEnabled());
    f.MenuAction(menu.get(), "LogCopy")->trigger();
    // The selected rows are copied in order, each followed by a newline, the last one too.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\n"));
    f.MenuAction(menu.get(), "LogClear")->trigger();
    // Clear empties the model itself, not just the selection.
    QCOMPARE(f.view.Model()->rowCount(), 0);
}

QTEST_MAIN(TestGuiLogView)
#include "test_gui_logview.moc"
