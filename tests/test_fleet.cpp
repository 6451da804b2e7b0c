// Profiles and per-module values as a user brings them: every export is a
// profile (UTF-16 with a mark), files from a Chinese Windows system are
// GB18030, comments and blank lines are skipped, and every fault is named
// with its line. Values come from a CSV keyed by MAC or an address range.
// The comparison of a module's reply with a profile's values.
#include "comm/uFleetReport.h"
#include "comm/uFleetRun.h"
#include "support/uExportText.h"
#include "support/uFleetValues.h"
#include "support/uProfileFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Returns an empty array when this Qt build has no GB18030 codec. Callers treat that as a reason
// to drop the row or skip the test.
QByteArray Gb18030(const QString &AsText)
{
    QStringEncoder enc("GB18030");
    return enc.isValid() ? QByteArray(enc.encode(AsText)) : QByteArray();
}

// Flattens each command to WORD=values in p.Cmds order, so a whole profile compares as one list.
QStringList Words(const TrProfile &p)
{
    QStringList w;
    for (const TrProfileCmd &c : p.Cmds)
        w << c.sCmdWord + QLatin1Char('=') + c.sValues;
    return w;
}
}

class TestFleet : public QObject {
    Q_OBJECT
private slots:
    void profileReads_data();
    void profileReads();
    void profileFaultsNameTheirLine_data();
    void profileFaultsNameTheirLine();
    void profileCheckAgainstCatalogAndColumns();
    void profileCheckRefusesWhatTheLinkCannotCarry();
    void profileFill();
    void profileFileTooLarge();
    void valuesCsv_data();
    void valuesCsv();
    void ipRange();
    void sameValues_data();
    void sameValues();
    void reportColumns();
};

void TestFleet::profileReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("cmds");
    const QString twoLines = QStringLiteral("AT+UART=115200,8,1,NONE,NFC\r\nAT+MID=${name}\r\n");
    // The expected words drop the AT+ prefix and the line ends, and keep ${name} unfilled.
    const QStringList two{QStringLiteral("UART=115200,8,1,NONE,NFC"), QStringLiteral("MID=${name}")};
    // What the window's and mirdo-cli's export write is read back as it was.
    QTest::newRow("export file (UTF-16 LE, mark)") << ExportFileBytes(twoLines) << two;
    QTest::newRow("UTF-8 without mark") << twoLines.toUtf8() << two;
    QTest::newRow("UTF-8 with mark") << QByteArray("\xEF\xBB\xBF") + twoLines.toUtf8() << two;
    // Lines starting with # are skipped even when they hold a command. Empty and blank-only lines
    // are skipped, and blanks around a command are trimmed.
    QTest::newRow("LF only, comments, blanks, spaces")
        << QByteArray("# cabinet 3\n\n   \n  AT+UART=115200,8,1,NONE,NFC  \n#AT+MID=x\nAT+MID=${name}\n") << two;
    // The leading comment line is Chinese as well, so the test also covers skipping a non-ASCII
    // comment.
    const QString chinese = QStringLiteral("# 车间一号柜\r\nAT+MID=泵站${name}\r\nAT+USER=管理员,admin\r\n");
    const QByteArray gbk = Gb18030(chinese);
    // The row exists only when the codec does, so the test still runs on a build without it.
    if (!gbk.isEmpty())
        QTest::newRow("GB18030 (GBK) with Chinese values")
            << gbk << QStringList{QStringLiteral("MID=泵站${name}"), QStringLiteral("USER=管理员,admin")};
    // The prefix is matched without regard to case, and an empty value after = is accepted.
    QTest::newRow("lower-case at+ and an empty value") << QByteArray("at+MID=\r\n") << QStringList{QStringLiteral("MID=")};
}

void TestFleet::profileReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, cmds);
    const TrProfile p = ProfileParse(bytes);
    QVERIFY2(p.bOk, qPrintable(p.Errors.join('\n')));
    QCOMPARE(Words(p), cmds);
}

void TestFleet::profileFaultsNameTheirLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("a read, not a set command")
        << QByteArray("AT+UART=9600\r\nAT+VER\r\n") << QStringList{"line 2: not a set command"} << QStringList{"UART=9600"};
    QTest::newRow("free text") << QByteArray("hello\n") << QStringList{"line 1: not a set command"} << QStringList{};
    QTest::newRow("unclosed placeholder") << QByteArray("# x\nAT+MID=${name\n")
                                          << QStringList{"line 2: \"${\" without \"}\""} << QStringList{};
    // A placeholder holding only blanks counts as having no column name.
    QTest::newRow("empty placeholder") << QByteArray("AT+MID=${ }\n") << QStringList{"line 1: a placeholder without a column name"}
                                       << QStringList{};
    // Words are compared without regard to case. The message names the word as the repeated line
    // writes it, and only the first setting is kept.
    QTest::newRow("command set twice, any case")
        << QByteArray("AT+MID=a\nAT+UART=9600\nat+mid=b\n") << QStringList{"line 3: mid is already set on line 1"}
        << QStringList{"MID=a", "UART=9600"};
    QTest::newRow("no word") << QByteArray("AT+=5\n") << QStringList{"line 1: no command word"} << QStringList{};
}

void TestFleet::profileFaultsNameTheirLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, kept);
    const TrProfile p = ProfileParse(bytes);
    QVERIFY(!p.bOk);
    // The counts must match exactly, but each message only has to begin with the expected text, so
    // it may carry more detail after it.
    QCOMPARE(p.Errors.size(), errors.size());
    for (int i = 0; i < errors.size(); ++i)
        QVERIFY2(p.Errors[i].startsWith(errors[i]), qPrintable(p.Errors[i]));
    QCOMPARE(Words(p), kept);
}

void TestFleet::profileCheckAgainstCatalogAndColumns()
{
    // ProfileParse does not consult the catalog, so NOSUCH still parses with bOk set.
    const TrProfile p = ProfileParse("AT+UART=9600\nAT+NOSUCH=1\nAT+WANN=STATIC,${IP},255.255.255.0,${gw}\nat+mid=${name}\n");
    QVERIFY(p.bOk);
    // Column names come out lower-cased and in order of first appearance: ${IP} becomes ip.
    QCOMPARE(ProfileColumns(p), (QStringList{"ip", "gw", "name"}));
    const QSet<QString> known{"UART", "WANN", "MID"};
    // The given columns are matched without regard to case ("Name" fills ${name}). Messages come
    // in line order: the unknown command, then each unfilled placeholder.
    QCOMPARE(ProfileCheck(p, known, {"MAC", "ip", "Name"}),
             (QStringList{"line 2: the catalog has no command NOSUCH", "line 3: no column fills ${gw}"}));
    // With no columns, each placeholder is reported separately, and two on one line give two
    // messages.
    QCOMPARE(ProfileCheck(p, known, {}), (QStringList{"line 2: the catalog has no command NOSUCH", "line 3: no column fills ${ip}",
                                                      "line 3: no column fills ${gw}", "line 4: no column fills ${name}"}));
}

void TestFleet::profileCheckRefusesWhatTheLinkCannotCarry()
{
    // The comment line holds Chinese text yet draws no complaint, and MID=pump passes. Only USER's
    // non-ASCII value is refused.
    const QByteArray gbk = Gb18030(QStringLiteral("# 泵站\r\nAT+MID=pump\r\nAT+USER=管理员,admin\r\n"));
    if (gbk.isEmpty())
        QSKIP("no GB18030 codec");
    const TrProfile p = ProfileParse(gbk);
    QVERIFY(p.bOk);
    QCOMPARE(ProfileCheck(p, {"MID", "USER"}, {}),
             QStringList{"line 3: USER: characters other than printable ASCII cannot be sent to a module over the network"});
}

void TestFleet::profileFill()
{
    // The third line has "${" with no closing "}", so only two commands are kept. The blanks in
    // "${ ip }" are trimmed, so it fills like ${ip}.
    const TrProfile p = ProfileParse("AT+WANN=STATIC,${ip},255.255.255.0,${ ip }\nAT+MID=${name}-${mac}\nAT+USER=$,{x},${\n");
    QCOMPARE(p.Cmds.size(), 2);
    const QHash<QString, QString> v{{"ip", "10.0.0.7"}, {"name", "Pump,1"}, {"mac", "02AB000000A1"}};
    // A filled value is inserted as it is: the comma in "Pump,1" is not quoted.
    QCOMPARE(ProfileFill(p.Cmds[0], v), QStringLiteral("STATIC,10.0.0.7,255.255.255.0,10.0.0.7"));
    QCOMPARE(ProfileFill(p.Cmds[1], v), QStringLiteral("Pump,1-02AB000000A1"));
    // A missing value leaves the placeholder as it is (ProfileCheck reports it first).
    QCOMPARE(ProfileFill(p.Cmds[1], {}), QStringLiteral("${name}-${mac}"));
    QCOMPARE(p.Errors, QStringList{"line 3: \"${\" without \"}\""});
}

// Checks the size limit and a missing file.
void TestFleet::profileFileTooLarge()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is one byte over kProfileMaxFileBytes. Resizing is enough, since its content is
    // never parsed.
    QVERIFY(f.resize(kProfileMaxFileBytes + 1));
    f.close();
    const TrProfile big = ProfileLoadFile(path);
    QVERIFY(!big.bOk);
    // Errors.value(0) returns an empty string when the list is empty, so a missing message fails
    // the check instead of indexing out of range.
    QVERIFY2(big.Errors.value(0).contains("not a profile"), qPrintable(big.Errors.value(0)));
    const TrProfile missing = ProfileLoadFile(dir.filePath("absent.txt"));
    QVERIFY(!missing.bOk);
    // The error for a missing file names that file.
    QVERIFY(missing.Errors.value(0).contains("absent.txt"));
}

void TestFleet::valuesCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");  // empty: read
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("name");
    // The MAC is normalised to 12 upper-case hex digits without colons. Header names are
    // lower-cased, the blank line is skipped, and doubled quotes inside the quoted field become
    // one.
    QTest::newRow("quoted fields, MAC written with colons")
        << QByteArray("MAC,IP,Name\r\n02:ab:00:00:00:a1,10.0.0.5,\"Pump, \"\"north\"\"\"\r\n\r\n02AB000000A2,10.0.0.6,b\r\n")
        << QString() << QStringList{"mac", "ip", "name"} << "02AB000000A1" << "Pump, \"north\"";
    // A line end inside quotes belongs to the field, so the file still has two data rows.
    QTest::newRow("a line end inside quotes")
        << QByteArray("mac,name\n02AB000000A1,\"two\nlines\"\n02AB000000A2,x\n") << QString() << QStringList{"mac", "name"}
        << "02AB000000A1" << "two\nlines";
    QTest::newRow("no mac column") << QByteArray("ip,name\n10.0.0.5,x\n") << "line 1: no column \"mac\"" << QStringList{}
                                   << QString() << QString();
    // Fields are counted per row against the header, and the fault names the row's line.
    QTest::newRow("short row") << QByteArray("mac,ip,name\n02AB000000A1,10.0.0.5,a\n02AB000000A2,10.0.0.6\n")
                               << "line 3: 2 fields, the header has 3" << QStringList{} << QString() << QString();
    // The G is not a hex digit, so the 12-character value is refused.
    QTest::newRow("not a MAC") << QByteArray("mac,name\nACCF2300000G,x\n") << "line 2: 'ACCF2300000G' is not a MAC"
                               << QStringList{} << QString() << QString();
    QTest::newRow("MAC twice") << QByteArray("mac,name\n02AB000000A1,x\n02-ab-00-00-00-a1,y\n")
                               << "line 3: MAC 02AB000000A1 is already on line 2" << QStringList{} << QString() << QString();
    // Column names collide without regard to case: IP repeats ip.
    QTest::newRow("column twice") << QByteArray("mac,ip,IP\n") << "line 1: column ip twice" << QStringList{} << QString()
                                  << QString();
    QTest::newRow("empty file") << QByteArray() << "line 1: no header (mac,ip,name,...)" << QStringList{} << QString() << QString();
}

void TestFleet::valuesCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QFETCH(QStringList, columns);
    QFETCH(QString, mac);
    QFETCH(QString, name);
    const TrFleetValues v = FleetValuesParse(bytes);
    // bOk must be false exactly when the row expects an error, and the message must then match in
    // full.
    QCOMPARE(v.bOk, error.isEmpty());
    if (!error.isEmpty()) {
        QCOMPARE(v.sError, error);
        return;
    }
    QCOMPARE(v.Columns, columns);
    // Every successful row has two data lines. Rows are keyed by the normalised MAC, which is also
    // kept under its "mac" column.
    QCOMPARE(v.Rows.size(), 2);
    QCOMPARE(v.Rows.value(mac).value("name"), name);
    QCOMPARE(v.Rows.value(mac).value("mac"), mac);
}

void TestFleet::ipRange()
{
    QStringList ips;
    QString why;
    QVERIFY(FleetIpRange("10.0.0.254", 4, ips, &why));
    QCOMPARE(ips, (QStringList{"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}));
    QVERIFY(!FleetIpRange("255.255.255.254", 3, ips, &why));
    QVERIFY2(why.contains("run past"), qPrintable(why));
    // Each input is malformed in a different way: three octets, an octet over 255, a word, or
    // nothing at all.
    for (const char *bad : {"10.0.0", "10.0.0.256", "pump", ""}) {
        QVERIFY2(!FleetIpRange(bad, 1, ips, &why), bad);
        QVERIFY(why.contains("not an IPv4 address"));
    }
}

void TestFleet::sameValues_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "9600,8,1,NONE,NFC" << "9600,8,1,NONE,NFC" << true;
    // Blanks around fields are ignored, as the trimmed comma-item split reads them.
    QTest::newRow("blanks around fields") << "9600, 8,1 ,NONE,NFC" << "9600,8,1,NONE,NFC" << true;
    QTest::newRow("quoted as the export writes it") << "\"Pump, north\",x" << "\"Pump, north\",x" << true;
    QTest::newRow("one field differs") << "9600,8,1,NONE,NFC" << "115200,8,1,NONE,NFC" << false;
    // Values compare with case, so none and NONE differ.
    QTest::newRow("letter case matters") << "none" << "NONE" << false;
    // A missing field counts as a difference, not as an empty match.
    QTest::newRow("profile has a field more") << "9600,8" << "9600,8,1" << false;
    QTest::newRow("empty and empty") << "" << "" << true;
}

void TestFleet::sameValues()
{
    QFETCH(QString, module);
    QFETCH(QString, profile);
    QFETCH(bool, same);
    QCOMPARE(TFleetRun::SameValues(module, profile), same);
}

void TestFleet::reportColumns()
{
    TrFleetRow changed;
    changed.sMac = "02AB000000A1";
    changed.sIpBefore = "10.0.0.5";
    changed.sIpAfter = "10.0.0.50";
    changed.Changed = QStringList{"UART", "WANN"};
    changed.Unchanged = QStringList{"MID"};
    changed.Result = TeFleetResult::Changed;
    // From 1000 ms to 2500 ms is 1.5 seconds, written in the CSV as 1.50 and in the JSON as 1.5.
    changed.iStartMs = 1000;
    changed.iEndMs = 2500;
    TrFleetRow failed;
    failed.sMac = "02AB000000A2";
    failed.sIpBefore = failed.sIpAfter = "10.0.0.6";
    failed.Failed = QStringList{"UART"};
    failed.Result = TeFleetResult::Failed;
    // The comma and quotes in this message force the CSV field to be quoted, with each quote
    // doubled.
    failed.sError = "UART: failed (+ERR=-4), then \"quoted\"";
    // Splitting on '\n' leaves the '\r' on each line, which shows that rows end with CRLF.
    const QList<QByteArray> lines = FleetReportCsv({changed, failed}).split('\n');
    QCOMPARE(lines.value(0), QByteArray("mac,ip_before,ip_after,changed,unchanged,failed,status,error,seconds\r"));
    // Word lists are joined with a space, an empty list gives an empty field, and the status is
    // lower case.
    QCOMPARE(lines.value(1), QByteArray("02AB000000A1,10.0.0.5,10.0.0.50,UART WANN,MID,,changed,,1.50\r"));
    // The failed row sets no times, and its seconds field is expected as 0.00.
    QCOMPARE(lines.value(2),
             QByteArray("02AB000000A2,10.0.0.6,10.0.0.6,,,UART,failed,\"UART: failed (+ERR=-4), then \"\"quoted\"\"\",0.00\r"));
    // The report reads back as a values file would: one field per column.
    const TrFleetValues back = FleetValuesParse(FleetReportCsv({changed, failed}));
    QVERIFY2(back.bOk, qPrintable(back.sError));
    QCOMPARE(back.Rows.value("02AB000000A2").value("error"), failed.sError);
    const QJsonArray json = FleetReportJson({changed});
    QCOMPARE(json.at(0).toObject().value("ip_after").toString(), QStringLiteral("10.0.0.50"));
    // In JSON, the changed list is an array of two words, not a joined string.
    QCOMPARE(json.at(0).toObject().value("changed").toArray().size(), 2);
    QCOMPARE(json.at(0).toObject().value("seconds").toDouble(), 1.5);
}

QTEST_GUILESS_MAIN(TestFleet)
#include "test_fleet.moc"
