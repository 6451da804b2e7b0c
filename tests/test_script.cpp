// The command panel's engine side: script files (reading in every encoding a
// user's file comes in, writing, refusing what a line cannot keep), rows made
// ready for a run, the run itself on a manual clock, and the export text and
// file.
#include "comm/uScriptRun.h"
#include "platform/ansi.h"
#include "platform/manualclock.h"
#include "support/uCommands.h"
#include "support/uExportText.h"
#include "support/uScriptFile.h"

#include <QTemporaryDir>
#include <QtTest>

// Registers TrScriptRow so the row0 data column can carry a whole script row.
Q_DECLARE_METATYPE(TrScriptRow)

namespace {
// Builds a row in field order: chosen, command, hex, enter, delay. This is the same order as the
// five '|'-separated fields of a script line.
TrScriptRow Row(bool choose, const QString &cmd, bool hex, bool enter, const QString &delay)
{
    return TrScriptRow{choose, cmd, hex, enter, delay};
}

// Writes the BOM FF FE, then each UTF-16 code unit low byte first. For example, "A" (0x0041)
// becomes FF FE 41 00, and "中" (0x4E2D) adds 2D 4E.
QByteArray Utf16LeWithBom(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    // A failed open returns a marker, not empty bytes, so it can never match an expected empty
    // file by accident.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
}

class TestScript : public QObject {
    Q_OBJECT
private slots:
    void hexChars_data();
    void hexChars();
    void sendText_data();
    void sendText();
    void delaysConvertedBeforeAnyRun_data();
    void delaysConvertedBeforeAnyRun();

    void parseLines_data();
    void parseLines();
    void badFlagStopsAtItsLine();
    void encodingsGiveTheSameRows_data();
    void encodingsGiveTheSameRows();
    void saveThenLoad();
    void saveRefusesBar();
    void saveFailureNamesPath();
    void missingFileEmptiesRows();
    void hugeFileRefused();

    void runSendsRowsAfterTheirDelays();
    void stopDuringFirstDelaySendsNothingMore();
    void runWhileRunningIsRefused();
    void stopFromRowHandler();

    void exportText();
    void exportFileBytes_data();
    void exportFileBytes();
    void exportSaveAndName();
};

void TestScript::hexChars_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    // Each character becomes its upper-case hex code: two digits when it fits in a byte, four
    // otherwise. "z" becomes 7A, and CR LF becomes 0D0A.
    QTest::newRow("AT") << "AT" << "4154";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("control chars get two digits") << "\r\n" << "0D0A";
    QTest::newRow("lower case letters, upper case digits") << "z" << "7A";
    QTest::newRow("beyond Latin-1: four digits") << QString::fromUtf8("中") << "4E2D";
}

void TestScript::hexChars()
{
    QFETCH(QString, text);
    QFETCH(QString, hex);
    QCOMPARE(StrToHexChars(text), hex);
}

void TestScript::sendText_data()
{
    QTest::addColumn<QString>("cmd");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("sent");
    // Hex conversion applies to the command before CR LF is appended, so the line end itself is
    // never hex-encoded: "AT" becomes "4154\r\n".
    QTest::newRow("hex and enter") << "AT" << true << true << "4154\r\n";
    QTest::newRow("hex only") << "AT" << true << false << "4154";
    QTest::newRow("enter only") << "at+ver" << false << true << "at+ver\r\n";
    QTest::newRow("as typed") << "AT+Z\r" << false << false << "AT+Z\r";
    QTest::newRow("empty with enter") << "" << false << true << "\r\n";
}

void TestScript::sendText()
{
    QFETCH(QString, cmd);
    QFETCH(bool, hex);
    QFETCH(bool, enter);
    QFETCH(QString, sent);
    TCommands c;
    c.Command = cmd;
    c.Hex = hex;
    c.Enter = enter;
    QCOMPARE(CommandsSendText(c), sent);
}

void TestScript::delaysConvertedBeforeAnyRun_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("ms");
    // Delays are trimmed and read as whole numbers; empty means 0, and negatives pass through.
    // Words, fractions or values beyond int fail with the 1-based row number and the text.
    QTest::newRow("empty is 0") << "" << true << 0;
    QTest::newRow("number") << "250" << true << 250;
    QTest::newRow("blanks around") << " 40 " << true << 40;
    QTest::newRow("negative: no pause") << "-5" << true << -5;
    QTest::newRow("words") << "abc" << false << 0;
    QTest::newRow("fraction") << "1.5" << false << 0;
    QTest::newRow("too large") << "99999999999" << false << 0;
}

void TestScript::delaysConvertedBeforeAnyRun()
{
    QFETCH(QString, delay);
    QFETCH(bool, ok);
    QFETCH(int, ms);
    TScriptRows rows = ScriptRowsEmpty();
    rows[0] = Row(true, "AT+A", false, true, "10");
    // This row is not chosen and its delay is not a number, yet conversion succeeds: rows that are
    // not chosen are neither checked nor copied.
    rows[1] = Row(false, "AT+SKIPPED", false, true, "not looked at");
    rows[5] = Row(true, "AT+B", false, true, delay);
    // The list starts with one placeholder. On failure it must stay as it was (size 1); on success
    // it is replaced by the chosen rows only (size 2), with the second keeping iRow 5 from its
    // table position.
    QList<TCommands> cmds{TCommands{}};
    QString error;
    QCOMPARE(CommandsFromRows(rows, cmds, &error), ok);
    if (!ok) {
        QCOMPARE(cmds.size(), 1); // left as it was
        // The bad delay sits at index 5 and is reported as "row 6"; the error also quotes the
        // offending text.
        QVERIFY2(error.contains(QStringLiteral("row 6")) && error.contains(delay), qPrintable(error));
        return;
    }
    QCOMPARE(cmds.size(), 2);
    QCOMPARE(cmds[0].Command, QStringLiteral("AT+A"));
    QCOMPARE(cmds[0].Delay, 10);
    QCOMPARE(cmds[1].iRow, 5);
    QCOMPARE(cmds[1].Delay, ms);
}

void TestScript::parseLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("filledRows");
    QTest::addColumn<TrScriptRow>("row0");

    QByteArray thirty;
    // Line i holds command AT+Ri and delay i. With 30 lines, only the first kScriptRowCount (24)
    // fill rows, and row 23 holding AT+R23 shows that line i lands in row i.
    for (int i = 0; i < 30; ++i)
        thirty += "true|AT+R" + QByteArray::number(i) + "|false|true|" + QByteArray::number(i) + "\r\n";
    QList<int> all;
    for (int i = 0; i < 24; ++i)
        all << i;
    QTest::newRow("30 lines fill 24 rows") << thirty << all << Row(true, "AT+R0", false, true, "0");
    // A line without exactly five fields leaves its own row empty without stopping the parse; the
    // next line still fills row 1, not row 0.
    QTest::newRow("a four-field line leaves its row empty")
        << QByteArray("true|AT+A|false|true\r\nfalse|AT+B|true|false|5\r\n") << QList<int>{1} << TrScriptRow{};
    QTest::newRow("six fields: skipped too")
        << QByteArray("true|AT|x|false|true|1\r\n") << QList<int>{} << TrScriptRow{};
    // Flags are read case-insensitively as true/false or as numbers, where any non-zero value is
    // true: "2" and "0.5" read as true, "0" as false.
    QTest::newRow("flags in any case and as numbers")
        << QByteArray("TRUE|AT+V|False|2|\r\n") << QList<int>{0} << Row(true, "AT+V", false, true, "");
    QTest::newRow("zero is false, a fraction true")
        << QByteArray("0|AT+V|0.5|0|7\r\n") << QList<int>{0} << Row(false, "AT+V", true, false, "7");
    QTest::newRow("LF line ends") << QByteArray("true|a b c|false|false|1\nfalse|x|false|false|\n") << QList<int>{0, 1}
                                  << Row(true, "a b c", false, false, "1");
    QTest::newRow("empty file") << QByteArray() << QList<int>{} << TrScriptRow{};
}

void TestScript::parseLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, filledRows);
    QFETCH(TrScriptRow, row0);
    const TrScriptParse p = ScriptParse(file);
    QVERIFY2(p.bOk, qPrintable(p.sError));
    QCOMPARE(p.Rows.size(), kScriptRowCount);
    QCOMPARE(p.Rows[0], row0);
    for (int i = 0; i < kScriptRowCount; ++i)
        QCOMPARE(p.Rows[i] != TrScriptRow{}, filledRows.contains(i));
    if (filledRows.size() == kScriptRowCount)
        QCOMPARE(p.Rows[23].sCommand, QStringLiteral("AT+R23"));
}

void TestScript::badFlagStopsAtItsLine()
{
    const QByteArray file = "true|AT+A|false|true|\r\n"
                            "true|AT+B|false|true|\r\n"
                            "true|AT+C|maybe|true|\r\n"
                            "true|AT+D|false|true|\r\n";
    // A flag that is neither a word nor a number fails at its 1-based line. Rows before it are
    // kept; that row and every row after it stay empty.
    const TrScriptParse p = ScriptParse(file);
    QVERIFY(!p.bOk);
    QCOMPARE(p.iLine, 3);
    QVERIFY2(p.sError.contains(QStringLiteral("line 3")) && p.sError.contains(QStringLiteral("maybe")), qPrintable(p.sError));
    QCOMPARE(p.Rows[0].sCommand, QStringLiteral("AT+A"));
    QCOMPARE(p.Rows[1].sCommand, QStringLiteral("AT+B"));
    QCOMPARE(p.Rows[2], TrScriptRow{});
    QCOMPARE(p.Rows[3], TrScriptRow{});
}


void TestScript::encodingsGiveTheSameRows_data()
{
    QTest::addColumn<QByteArray>("file");
    const QString text = QString::fromUtf8("true|AT+NAME=模块 一|false|true|100\r\n"
                                           "false|AT+Z|true|false|\r\n");
    // The same two lines must parse alike in UTF-8, UTF-8 with BOM, UTF-16 LE with BOM and GBK.
    // The check below ensures the GBK bytes differ from UTF-8, so that row really takes another
    // decoding path.
    QByteArray gbk;
    QVERIFY(EncodeCodePage(text, "GBK", gbk));
    QVERIFY(gbk != text.toUtf8()); // really another encoding
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("UTF-16 LE with BOM") << Utf16LeWithBom(text);
    QTest::newRow("GBK") << gbk;
}

void TestScript::encodingsGiveTheSameRows()
{
    QFETCH(QByteArray, file);
    const TrScriptParse p = ScriptParse(file);
    QVERIFY2(p.bOk, qPrintable(p.sError));
    QCOMPARE(p.Rows[0], Row(true, QString::fromUtf8("AT+NAME=模块 一"), false, true, "100"));
    QCOMPARE(p.Rows[1], Row(false, "AT+Z", true, false, ""));
    QCOMPARE(p.Rows[2], TrScriptRow{});
}

void TestScript::saveThenLoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cmds.ini"));
    // An existing, longer file is replaced, not appended to.
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Forty old lines are written first; after the save the file must hold exactly 24 CR LF
        // lines and no "OLD", so saving truncates.
        for (int i = 0; i < 40; ++i)
            f.write("true|OLD|false|false|1\r\n");
    }
    TScriptRows rows = ScriptRowsEmpty();
    rows[0] = Row(true, "AT+WANN=STATIC,10.0.0.5, 255.255.255.0", false, true, "200");
    rows[3] = Row(false, "  blanks  around  ", true, false, " 7 ");
    rows[23] = Row(true, QString::fromUtf8("AT+NAME=模块"), false, true, "");
    QString error;
    QVERIFY2(ScriptSaveFile(file, rows, &error), qPrintable(error));
    const QByteArray bytes = ReadAll(file);
    QCOMPARE(bytes.count("\r\n"), 24);
    QVERIFY(bytes.endsWith("\r\n"));
    QVERIFY(!bytes.contains("OLD"));
    // An empty row is written as "false||false|false|". Blanks inside a command or delay are kept
    // as they are, since the reloaded rows must equal what was saved.
    QVERIFY(bytes.startsWith("true|AT+WANN=STATIC,10.0.0.5, 255.255.255.0|false|true|200\r\nfalse||false|false|\r\n"));
    QVERIFY(bytes.contains(QString::fromUtf8("模块").toUtf8())); // written as UTF-8
    const TrScriptParse back = ScriptLoadFile(file);
    QVERIFY2(back.bOk, qPrintable(back.sError));
    QCOMPARE(back.Rows, rows);
}

void TestScript::saveRefusesBar()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cmds.ini"));
    const QByteArray before = ScriptFormat({Row(true, "AT+KEEP", false, true, "")});
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    TScriptRows rows = ScriptRowsEmpty();
    rows[0] = Row(true, "AT+A", false, true, "");
    rows[6] = Row(true, "AT+X=a|b", false, true, "");
    // A '|' in any field cannot survive a bar-separated line. ScriptRowWithBar returns the first
    // such row 0-based (6), the error names it 1-based ("row 7"), and the existing file is left
    // byte for byte.
    QCOMPARE(ScriptRowWithBar(rows), 6);
    QString error;
    QVERIFY(!ScriptSaveFile(file, rows, &error));
    QVERIFY2(error.contains(QStringLiteral("row 7")), qPrintable(error));
    QCOMPARE(ReadAll(file), before);

    rows[6].sCommand = QStringLiteral("AT+X");
    // Delay fields are checked for '|' as well, not only commands.
    rows[9].sDelay = QStringLiteral("1|0");
    QCOMPARE(ScriptRowWithBar(rows), 9);
}

void TestScript::saveFailureNamesPath()
{
    QTemporaryDir dir;
    // The parent folders do not exist, so the open fails. Both save functions report "path: "
    // followed by a non-empty reason.
    const QString file = dir.filePath(QStringLiteral("no/such/dir/cmds.ini"));
    QString error;
    QVERIFY(!ScriptSaveFile(file, ScriptRowsEmpty(), &error));
    QVERIFY2(error.startsWith(file + QStringLiteral(": ")) && error.size() > file.size() + 2, qPrintable(error));
    QVERIFY(!ExportFileSave(file, QStringLiteral("AT+A=1\r\n"), &error));
    QVERIFY2(error.startsWith(file + QStringLiteral(": ")), qPrintable(error));
}

void TestScript::missingFileEmptiesRows()
{
    QTemporaryDir dir;
    const TrScriptParse p = ScriptLoadFile(dir.filePath(QStringLiteral("absent.ini")));
    QVERIFY(!p.bOk);
    // A missing file reports failure and names the file, and all rows come back empty rather than
    // half-filled.
    QCOMPARE(p.Rows, ScriptRowsEmpty());
    QVERIFY(p.sError.contains(QStringLiteral("absent.ini")));
}

void TestScript::hugeFileRefused()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("huge.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("true|AT+VER|false|true|0\r\n");
        // 100 × 1024 × 1024 = 104857600 bytes. The file is refused with that size in the message
        // and no rows, although its first line is valid, and the file itself is not truncated.
        QVERIFY(f.resize(qint64(100) * 1024 * 1024)); // sparse: nothing much on disk
    }
    const TrScriptParse p = ScriptLoadFile(file);
    QVERIFY(!p.bOk);
    QCOMPARE(p.Rows, ScriptRowsEmpty());
    QVERIFY2(p.sError.contains(file) && p.sError.contains(QStringLiteral("104857600 bytes")), qPrintable(p.sError));
    QCOMPARE(QFileInfo(file).size(), qint64(100) * 1024 * 1024);
}

// ---------------------------------------------------------------- the run

namespace {
// Every send is recorded as "text@ms" using the manual clock's time, and each finished signal
// appends its stopped flag. clock is declared before run because run is built with a reference to
// it.
struct TRunFixture {
    TManualClock clock;
    QStringList sent; // "text@ms"
    QList<bool> finished;
    TScriptRun run{[this](const QString &s) { sent << QStringLiteral("%1@%2").arg(s).arg(clock.NowMs()); }, clock};
    TRunFixture()
    {
        QObject::connect(&run, &TScriptRun::finished, [this](bool stopped) { finished << stopped; });
    }
    // Each pair is a command and its delay in ms. Enter is always set, so every sent text ends in
    // CR LF, and an empty command sends a bare "\r\n".
    static QList<TCommands> Cmds(const QList<QPair<QString, int>> &rows)
    {
        QList<TCommands> out;
        for (const auto &r : rows) {
            TCommands c;
            c.Command = r.first;
            c.Enter = true;
            c.Delay = r.second;
            out << c;
        }
        return out;
    }
};
}

void TestScript::runSendsRowsAfterTheirDelays()
{
    TRunFixture f;
    // Timeline: A at 0, then its 100 ms wait; B and the empty row both at 100, the empty row's 30
    // ms wait; C at 130, then its 50 ms wait; finished(false) at 180 with no timers left pending.
    QVERIFY(f.run.Run(TRunFixture::Cmds({{"AT+A", 100}, {"AT+B", 0}, {"", 30}, {"AT+C", 50}})));
    QCOMPARE(f.sent, QStringList{"AT+A\r\n@0"}); // the first at once
    f.clock.Advance(99);
    QCOMPARE(f.sent.size(), 1);
    f.clock.Advance(1);
    // B has no delay, but waits for the event loop's next turn.
    QCOMPARE(f.sent, (QStringList{"AT+A\r\n@0", "AT+B\r\n@100", "\r\n@100"}));
    f.clock.Advance(29);
    QCOMPARE(f.sent.size(), 3);
    f.clock.Advance(1);
    QCOMPARE(f.sent.last(), QStringLiteral("AT+C\r\n@130"));
    QVERIFY(f.run.IsRunning()); // the last row's wait is part of the run
    QVERIFY(f.finished.isEmpty());
    f.clock.Advance(50);
    QCOMPARE(f.finished, QList<bool>{false});
    QVERIFY(!f.run.IsRunning());
    QCOMPARE(f.clock.PendingCount(), 0);
}

void TestScript::stopDuringFirstDelaySendsNothingMore()
{
    TRunFixture f;
    QVERIFY(f.run.Run(TRunFixture::Cmds({{"AT+A", 500}, {"AT+B", 0}, {"AT+C", 10}})));
    f.clock.Advance(200);
    // Stop does not cut the current wait short: A's 500 ms wait still runs to 500, where
    // finished(true) comes, and nothing more is sent.
    f.run.Stop();
    QVERIFY(f.run.IsRunning()); // the running row finishes its wait
    f.clock.Advance(299);
    QVERIFY(f.finished.isEmpty());
    f.clock.Advance(1);
    QCOMPARE(f.finished, QList<bool>{true});
    f.clock.Advance(10000);
    QCOMPARE(f.sent, QStringList{"AT+A\r\n@0"});
    // The next run works as usual.
    QVERIFY(f.run.Run(TRunFixture::Cmds({{"AT+D", 0}})));
    // The clock now stands at 200 + 299 + 1 + 10000 = 10500. Advance(0) runs what is due now, so D
    // goes out at 10500 and finished(false) follows.
    f.clock.Advance(0);
    QCOMPARE(f.sent.last(), QStringLiteral("AT+D\r\n@10500"));
    QCOMPARE(f.finished, (QList<bool>{true, false}));
}

void TestScript::runWhileRunningIsRefused()
{
    TRunFixture f;
    QVERIFY(f.run.Run(TRunFixture::Cmds({{"AT+A", 100}})));
    // A second Run while one is active returns false and sends nothing, not even after the first
    // run ends.
    QVERIFY(!f.run.Run(TRunFixture::Cmds({{"AT+X", 0}})));
    f.clock.Advance(100);
    QCOMPARE(f.sent, QStringList{"AT+A\r\n@0"});
    // An empty list is accepted and emits finished(false) before Run returns.
    QVERIFY(f.run.Run({})); // an empty run ends at once
    QCOMPARE(f.finished, (QList<bool>{false, false}));
}

void TestScript::stopFromRowHandler()
{
    TRunFixture f;
    // Stopping from the rowSent handler of the first row ends the run before Run even returns,
    // with finished(true) once and no second row, after A's text has already gone out.
    QObject::connect(&f.run, &TScriptRun::rowSent, [&](const TCommands &, const QString &) { f.run.Stop(); });
    QVERIFY(f.run.Run(TRunFixture::Cmds({{"AT+A", 100}, {"AT+B", 0}})));
    QCOMPARE(f.finished, QList<bool>{true});
    f.clock.Advance(1000);
    QCOMPARE(f.sent.size(), 1);
    QCOMPARE(f.finished.size(), 1);
}

// ---------------------------------------------------------------- export

void TestScript::exportText()
{
    QCOMPARE(ExportText({}), QString());
    // Each key and value pair becomes "AT+key=value\r\n", in list order; no pairs give an empty
    // string.
    QCOMPARE(ExportText({{"UART", "115200,8,1,NONE"}, {"NAME", QString::fromUtf8("模块")}}),
             QString::fromUtf8("AT+UART=115200,8,1,NONE\r\nAT+NAME=模块\r\n"));
}

void TestScript::exportFileBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lines");
    // Every line end (CR LF, LF or a lone CR) becomes CR LF, and a last line without an end gets
    // one. The result is written as UTF-16 LE with a BOM, so empty text gives only FF FE.
    QTest::newRow("CR LF kept") << "AT+A=1\r\nAT+B=2\r\n" << "AT+A=1\r\nAT+B=2\r\n";
    QTest::newRow("typed LF becomes CR LF") << "AT+A=1\nAT+B=2" << "AT+A=1\r\nAT+B=2\r\n";
    QTest::newRow("lone CR") << "AT+A=1\rAT+B=2\r" << "AT+A=1\r\nAT+B=2\r\n";
    QTest::newRow("blank line kept") << "AT+A=1\n\nAT+B=2\n" << "AT+A=1\r\n\r\nAT+B=2\r\n";
    QTest::newRow("empty") << "" << "";
}

void TestScript::exportFileBytes()
{
    QFETCH(QString, text);
    QFETCH(QString, lines);
    QCOMPARE(ExportFileBytes(text), Utf16LeWithBom(lines));
}

void TestScript::exportSaveAndName()
{
    // The default name is the given time as zero-padded year, month, day, an underscore, hour,
    // minute and second, then ".txt".
    QCOMPARE(ExportDefaultName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("20260304_050607.txt"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.txt"));
    QString error;
    QVERIFY2(ExportFileSave(file, QString::fromUtf8("AT+NAME=模块\r\n"), &error), qPrintable(error));
    QCOMPARE(ReadAll(file), Utf16LeWithBom(QString::fromUtf8("AT+NAME=模块\r\n")));
}

QTEST_GUILESS_MAIN(TestScript)
#include "test_script.moc"
