// Text, byte and system helpers; the line appender; the resource strings.
#include "i18n/uLanguageRes.h"
#include "platform/ansi.h"
#include "platform/localaddrs.h"
#include "platform/runcmd.h"
#include "support/uErrors.h"
#include "support/uProFun.h"
#include "support/uPublic.h"
#include "support/uTxtLog.h"

#include <QtTest>
#include <QTemporaryDir>
#include <QThread>

// Each slot exercises one helper from the support, platform or i18n code, mostly as data-driven
// rows.
class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void splitStr_data();
    void splitStr();
    void isIpStr_data();
    void isIpStr();
    void isMacStr_data();
    void isMacStr();
    void startsEnds_data();
    void startsEnds();
    void containsRemove();
    void bytesToHex();
    void hexToBytes_data();
    void hexToBytes();
    void hexToBytesError();
    void txtLogAppend();
    void txtLogTwoThreads();
    void txtLogUnwritable();
    void runDosCommand();
    void localIpList();
    void fileVersion();
    void paths();
    void codePages();
    void resStrings();
    void resStringLookup();
};

void TestSupport::splitStr_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("delim");
    QTest::addColumn<QStringList>("items");
    // In these rows blanks (space, tab, CR, LF) also separate items, runs of blanks at either end
    // are dropped, quotes get no special treatment, and an empty field between two delimiters is
    // kept.
    QTest::newRow("comma blank") << "a, b" << "," << QStringList{"a", "b"};
    QTest::newRow("empty middle") << "a,,b" << "," << QStringList{"a", "", "b"};
    QTest::newRow("trailing delimiter") << "a,b," << "," << QStringList{"a", "b", ""};
    QTest::newRow("blank only") << "a b" << "," << QStringList{"a", "b"};
    QTest::newRow("leading blanks") << "  \t a,b" << "," << QStringList{"a", "b"};
    QTest::newRow("dots") << "1.2.3.4" << "." << QStringList{"1", "2", "3", "4"};
    QTest::newRow("trailing blank") << "1.2.3.4 " << "." << QStringList{"1", "2", "3", "4"};
    QTest::newRow("quotes plain") << "\"a,b\"" << "," << QStringList{"\"a", "b\""};
    QTest::newRow("empty") << "" << "," << QStringList{};
    QTest::newRow("only blanks") << " \r\n" << "," << QStringList{};
    // Unlike "a,b,", which keeps an empty last item, a delimiter followed only by blanks yields no
    // trailing item.
    QTest::newRow("delimiter then blank end") << "a, " << "," << QStringList{"a"};
    QTest::newRow("crlf separated") << "x\r\ny" << "," << QStringList{"x", "y"};
}

void TestSupport::splitStr()
{
    QFETCH(QString, s);
    QFETCH(QString, delim);
    QFETCH(QStringList, items);
    // Only the first character of the delimiter column is passed.
    QCOMPARE(SplitStr(s, delim.at(0)), items);
}

void TestSupport::isIpStr_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "192.168.0.7" << true;
    QTest::newRow("leading blank") << " 10.0.0.1" << true;
    QTest::newRow("trailing blank") << "1.2.3.4 " << true;
    QTest::newRow("three parts") << "1.2.3" << false;
    QTest::newRow("trailing dot") << "1.2.3.4." << false;
    QTest::newRow("256") << "1.2.3.256" << false;
    QTest::newRow("negative") << "1.2.3.-1" << false;
    QTest::newRow("letters") << "a.b.c.d" << false;
    QTest::newRow("empty") << "" << false;
    // A plus sign in front of a part is accepted; a minus sign is not.
    QTest::newRow("plus sign") << "1.2.3.+4" << true;
    QTest::newRow("all 255") << "255.255.255.255" << true;
}

void TestSupport::isIpStr()
{
    QFETCH(QString, s);
    QFETCH(bool, ok);
    QCOMPARE(IsIpStr(s), ok);
}

void TestSupport::isMacStr_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("ok");
    // A MAC is exactly 12 hex digits in either case, with no separators; a prefix, when given,
    // must match case for case.
    QTest::newRow("mixed case") << "00aAbBcCdDeE" << "" << true;
    QTest::newRow("eleven") << "00AABBCCDDE" << "" << false;
    QTest::newRow("thirteen") << "00AABBCCDDEEF" << "" << false;
    QTest::newRow("letter G") << "00AABBCCDDEG" << "" << false;
    QTest::newRow("prefix match") << "ACCF23001122" << "ACCF" << true;
    QTest::newRow("prefix case-sensitive") << "accf23001122" << "ACCF" << false;
    QTest::newRow("colons") << "00:11:22:33:" << "" << false;
}

void TestSupport::isMacStr()
{
    QFETCH(QString, s);
    QFETCH(QString, prefix);
    QFETCH(bool, ok);
    QCOMPARE(IsMacStr(s, prefix), ok);
}

void TestSupport::startsEnds_data()
{
    // ends picks StrEndsWith or StrStartsWith; del asks for the matched part to be cut from s,
    // which is changed in place, so after is s as it stands after the call.
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("s");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("del");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("after");
    QTest::newRow("end crlf delete") << true << "AT+VER\r\n" << "\r\n" << true << false << true << "AT+VER";
    QTest::newRow("end crlf keep") << true << "AT+VER\r\n" << "\r\n" << false << false << true << "AT+VER\r\n";
    QTest::newRow("start err ignore case") << false << "ERR=-2" << "err" << false << true << true << "ERR=-2";
    QTest::newRow("start err exact") << false << "ERR=-2" << "err" << false << false << false << "ERR=-2";
    // A case-insensitive match still cuts the text's own characters: "+ok=5" loses "+ok=" and
    // leaves "5".
    QTest::newRow("start delete folded") << false << "+ok=5" << "+OK=" << true << true << true << "5";
    // An empty sub always matches and removes nothing.
    QTest::newRow("start empty sub") << false << "abc" << "" << true << false << true << "abc";
    QTest::newRow("end empty sub") << true << "abc" << "" << true << true << true << "abc";
    QTest::newRow("sub longer") << false << "ab" << "abc" << true << false << false << "ab";
    QTest::newRow("end mismatch") << true << "abc" << "AB" << true << true << false << "abc";
    // Case folding covers only ASCII letters: "ä" and "Ä" do not match.
    QTest::newRow("non-ascii not folded") << false << QString::fromUtf8("äb") << QString::fromUtf8("Äb") << true << true << false << QString::fromUtf8("äb");
}

void TestSupport::startsEnds()
{
    QFETCH(bool, ends);
    QFETCH(QString, s);
    QFETCH(QString, sub);
    QFETCH(bool, del);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, result);
    QFETCH(QString, after);
    const bool r = ends ? StrEndsWith(s, sub, del, ignoreCase) : StrStartsWith(s, sub, del, ignoreCase);
    QCOMPARE(r, result);
    QCOMPARE(s, after);
}

void TestSupport::containsRemove()
{
    // An empty needle does not count as contained, unlike the empty-sub rows of startsEnds.
    QVERIFY(!StrContains("abc", ""));
    QVERIFY(StrContains("abc", "bc"));
    QVERIFY(!StrContains("abc", "BC"));
    // Removal runs left to right without overlap: "aaa" loses the first "aa" and keeps the last
    // "a".
    QCOMPARE(StrRemove("aaa", "aa"), QString("a"));
    QCOMPARE(StrRemove("a\r\nb\r\n", "\r\n"), QString("ab"));
    QCOMPARE(StrRemoveAll("x\r\ny\nz", {"\r\n", "\n"}), QString("xyz"));
}

void TestSupport::bytesToHex()
{
    const char bytes[] = {0x01, char(0xAB)};
    // The separator follows every byte, the last one included.
    QCOMPARE(BytesToHexStr(bytes, 2, " "), QString("01 AB "));
    QCOMPARE(BytesToHexStr(QByteArray(bytes, 2), ""), QString("01AB"));
    QCOMPARE(BytesToHexStr(bytes, 0, " "), QString());
    QCOMPARE(BytesToStr("AT\r\n", 4), QString("AT\r\n"));
}

void TestSupport::hexToBytes_data()
{
    QTest::addColumn<QString>("s");
    QTest::addColumn<QByteArray>("bytes");
    // Digits are read in pairs between blanks, and a lone last digit is dropped.
    QTest::newRow("odd digit ignored") << "01 ab 2" << QByteArray("\x01\xAB", 2);
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("one char") << "a" << QByteArray();
    QTest::newRow("no blanks") << "FF00" << QByteArray("\xFF\x00", 2);
}

void TestSupport::hexToBytes()
{
    QFETCH(QString, s);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexStrToBytes(s), bytes);
}

void TestSupport::hexToBytesError()
{
    // Any non-hex character makes the conversion throw instead of being skipped.
    QVERIFY_THROWS_EXCEPTION(EConvertError, HexStrToBytes("0g"));
    QVERIFY_THROWS_EXCEPTION(EConvertError, HexStrToBytes("01 zz"));
}

void TestSupport::txtLogAppend()
{
    QTemporaryDir dir;
    const QString f = dir.filePath("log.txt");
    TxtLogCreateFile(f);
    QVERIFY(QFile::exists(f));
    // Fields are joined with '|' and each call ends its line with CRLF; an empty field list writes
    // a bare CRLF.
    TxtLogAppend(f, {"true", "AT+VER", "false", "true", "100"});
    TxtLogAppend(f, {"true", "AT+VER", "false", "true", "100"});
    TxtLogAppend(f, {});
    TxtLogAppend(f, {"one"});
    QFile file(f);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("true|AT+VER|false|true|100\r\ntrue|AT+VER|false|true|100\r\n\r\none\r\n"));
    TxtLogCreateFile(f); // never truncates
    // 63 bytes: two lines of 26 characters plus CRLF (56), the empty line (2) and "one" with CRLF
    // (5). Creating the file again keeps its content.
    QCOMPARE(QFileInfo(f).size(), qint64(63));
}

void TestSupport::txtLogTwoThreads()
{
    QTemporaryDir dir;
    const QString f = dir.filePath("log.txt");
    // Long lines from two threads at once would show any interleaving inside a line.
    const int perThread = 500;
    auto writer = [&](const QString &tag) {
        return QThread::create([=] {
            for (int i = 0; i < perThread; ++i)
                TxtLogAppend(f, {tag, QString::number(i), QString(200, QLatin1Char(tag.at(0).toLatin1()))});
        });
    };
    std::unique_ptr<QThread> a(writer("A")), b(writer("B"));
    a->start();
    b->start();
    QVERIFY(a->wait(60000));
    QVERIFY(b->wait(60000));
    QFile file(f);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // 1000 lines split on '\n' give 1001 pieces, the last one empty after the final line end.
    QCOMPARE(lines.size(), 2 * perThread + 1);
    QVERIFY(lines.last().isEmpty());
    // Every line must be one whole record from a single thread, ending in the CR that split left
    // on it.
    QRegularExpression whole(QStringLiteral("^(A\\|\\d+\\|A{200}|B\\|\\d+\\|B{200})\r$"));
    for (int i = 0; i < lines.size() - 1; ++i)
        QVERIFY2(whole.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
}

void TestSupport::txtLogUnwritable()
{
    QTemporaryDir dir;
    const QString f = dir.filePath("no/such/dir/log.txt");
    // A missing directory is not created; the append throws EInOutError.
    QVERIFY_THROWS_EXCEPTION(EInOutError, TxtLogAppend(f, {"x"}));
}

void TestSupport::runDosCommand()
{
    QString result = "keep";
    // On failure the call returns false and leaves result as it was.
    QVERIFY(!RunDosCommand("/nonexistent/program --flag", result));
    QCOMPARE(result, QString("keep"));

    // The trailing newline of the output is removed.
    QVERIFY(RunDosCommand("printf \"State ON\\n\"", result));
    QCOMPARE(result, QString("State ON"));

    // Output printed after a pause still arrives; the caller waits no longer than the command.
    QElapsedTimer t;
    t.start();
    result.clear();
    QVERIFY(RunDosCommand("sh -c \"sleep 0.3; echo late\"", result, 100));
    QCOMPARE(result, QString("late"));
    // The whole call stays well under 1.5 s.
    QVERIFY(t.elapsed() < 1500);

    // A command that never ends is killed after the overall limit.
    result.clear();
    // The call still returns true for a command killed at the limit, and result stays empty.
    QVERIFY(RunDosCommand("sleep 30", result, 50, 300));
    QCOMPARE(result, QString());
}

void TestSupport::localIpList()
{
    QStringList list{"stale"};
    // The list is cleared before filling, and the return value is the new number of entries.
    const int n = GetLocalIpList(list);
    QCOMPARE(n, int(list.size()));
    QVERIFY(!list.contains("stale"));
    QVERIFY(list.contains("127.0.0.1"));
    for (const QString &ip : list)
        QVERIFY2(IsIpStr(ip), qPrintable(ip));
}

void TestSupport::fileVersion()
{
    QVERIFY(!GetFileVersionStr(QCoreApplication::applicationFilePath()).isEmpty());
    // The version string of this binary has three dot-separated parts.
    QCOMPARE(GetFileVersionStr(QCoreApplication::applicationFilePath()).count('.'), 2);
    // A file without version information gives an empty string, the same as a missing file.
    QCOMPARE(GetFileVersionStr("/bin/sh"), QString());
    QCOMPARE(GetFileVersionStr("/no/such/file"), QString());
}

void TestSupport::paths()
{
    const QString exe = GetExePath();
    // The path ends with a slash, so the file names below are appended to it directly.
    QVERIFY(exe.endsWith('/'));
    // The test binary's directory is writable, so files live beside it.
    QCOMPARE(GetCfgIniFile(), exe + "Cfg.ini");
    QCOMPARE(GetLanguageIniFile(), exe + "Language.ini");
    QCOMPARE(GetDataDbFile(), exe + "data.db");
    QCOMPARE(GetEthCareDbFile(), exe + "EthCare.db");
}

void TestSupport::codePages()
{
    const QString text = QString::fromUtf8("波特率 AT+VER");
    QCOMPARE(AnsiToString(StringToAnsi(text)), text);
    QByteArray gbk;
    QVERIFY(EncodeCodePage(text, "GBK", gbk));
    // Three Chinese characters at two bytes each, plus seven ASCII bytes for the blank and
    // "AT+VER".
    QCOMPARE(gbk.size(), 3 * 2 + 7); // two bytes per Chinese character in GBK
    QString back;
    QVERIFY(DecodeCodePage(gbk, "GBK", back));
    QCOMPARE(back, text);
    // An unknown code page name makes decoding return false.
    QVERIFY(!DecodeCodePage("x", "NO-SUCH-CODEPAGE", back));
}

void TestSupport::resStrings()
{
    // Ids in the table's own order, since the comparison checks position as well as content; a new
    // resource string needs its id here at the same position and a new count below.
    const QStringList expected = {
        "_Translator",
        "resBaud",
        "resCANnormal",
        "resCANoverflow",
        "resCellBeingWritten",
        "resCellNotWritten",
        "resConnected",
        "resCopy",
        "resCptActionEnCfg",
        "resCptActionEntm",
        "resCptActionExport",
        "resCptActionExportList",
        "resCptActionFwUp",
        "resCptActionFwUpMany",
        "resCptActionImport",
        "resCptActionLoadFile",
        "resCptActionProfiles",
        "resCptActionSaveFile",
        "resCptActionSearch",
        "resCptActionSend",
        "resCptActionUartClose",
        "resCptActionUartOpen",
        "resCptActionUartQuery",
        "resCptActionUseUart",
        "resCptActionUseUdp",
        "resCptAutoSingle",
        "resCptbtnSet",
        "resCptChooseAll",
        "resCptClear",
        "resCptClearLvDevs",
        "resCptcxBtnClearAll",
        "resCptcxBtnRun",
        "resCptcxBtnSaveas",
        "resCptcxBtnStop",
        "resCptcxButtonStartUp",
        "resCptcxCheckBoxNoChkMac",
        "resCptcxdtw_00",
        "resCptcxdtw_01",
        "resCptcxdtw_02",
        "resCptcxdtw_03",
        "resCptcxdtw_04",
        "resCptcxdtw_0B",
        "resCptcxdtw_0C",
        "resCptcxdtw_0D",
        "resCptcxdtw_0E",
        "resCptcxdtw_10",
        "resCptcxdtw_11",
        "resCptcxdtw_12",
        "resCptcxdtw_13",
        "resCptcxdtw_20",
        "resCptcxdtw_21",
        "resCptcxdtw_22",
        "resCptcxdtw_25",
        "resCptcxdtw_26",
        "resCptcxdtw_27",
        "resCptcxdtw_28",
        "resCptcxGBoxImport",
        "resCptcxGroupBoxDevs",
        "resCptcxLabelDevIp",
        "resCptcxLabelDevMac",
        "resCptcxLabelFile",
        "resCptcxLabelLoIp",
        "resCptcxVGridCateRow_Can",
        "resCptDelayMs",
        "resCptdxBarLargeButtonLang",
        "resCptEnter",
        "resCptExportFile",
        "resCptFwForm",
        "resCptHex",
        "resCptImportFile",
        "resCptLog",
        "resCptLvDevIP",
        "resCptLvDevMAC",
        "resCptLvDevName",
        "resCptLvDevSel",
        "resCptLvDevVer",
        "resCptSelectAll",
        "resCptSelectInvert",
        "resDataBit",
        "resDevDiffNetwork",
        "resDevListCount",
        "resDevListShown",
        "resDevsSelectedNum",
        "resExitCfgModeFail",
        "resExitCfgModeSent",
        "resFailure",
        "resFC",
        "resFindDevice",
        "resFindNext",
        "resFwTagNotMatch",
        "resFwUp",
        "resFwUp1EnterState",
        "resFwUp2VerifyInfo",
        "resFwUp3TransferFile",
        "resFwUpHint",
        "resFwUpManySummary",
        "resFwUpProgress",
        "resFwUpResult",
        "resFwUpStage",
        "resGridReadOnly",
        "resHintLvDevs",
        "resLogSaved",
        "resLogSaveFail",
        "resMacNotMatch",
        "resNoDevFound",
        "resNoSelectedHint",
        "resOpenWebPage",
        "resOutTime",
        "resParamArea",
        "resParamArea2",
        "resParamsQueryFromDevice",
        "resParity",
        "resPingUnavailable",
        "resPlsWait",
        "resPlsWaitMoment",
        "resPort",
        "resPortBeOccupied",
        "resProfilesApply",
        "resProfilesClose",
        "resProfilesColCommand",
        "resProfilesColModule",
        "resProfilesColProfile",
        "resProfilesColResult",
        "resProfilesCompare",
        "resProfilesLoadValues",
        "resProfilesOpen",
        "resProfilesProfile",
        "resProfilesProfileHint",
        "resProfilesSaveReport",
        "resProfilesSaveShown",
        "resProfilesTicked",
        "resProfilesTitle",
        "resProfilesValues",
        "resProfilesValuesHint",
        "resQueryFail",
        "resQuerySuccess",
        "resRequestFile",
        "resRequestTimedOut",
        "resSaveLogAs",
        "resSaveReport",
        "resSearchParamSet",
        "resSearchTo",
        "resSearchToHint",
        "resSearchToTip",
        "resSearchWord",
        "resSelectAll",
        "resSelectedEffect",
        "resSerialName",
        "resSerialParamSet",
        "resSetAllHint",
        "resSetAllHintNone",
        "resSetFail",
        "resSetSuccess",
        "resSpecifyCorrectFile",
        "resStopBit",
        "resSuccess",
        "resUartEffectDevsHint",
        "resununited",
        "resWhyNothingFound",
    };
    // A fixed count, so an entry dropped from or added to this list by mistake fails at once.
    QCOMPARE(expected.size(), 159);
    QStringList ids;
    for (const TResStr &r : ResStrTable()) {
        ids << QString::fromLatin1(r.id);
        // Every entry needs both an English and a Chinese text.
        QVERIFY2(qstrlen(r.en) > 0, r.id);
        QVERIFY2(qstrlen(r.zh) > 0, r.id);
    }
    QCOMPARE(ids, expected);
    QCOMPARE(GetResStr(u"resBaud"), QString("Baud Rate"));
    QCOMPARE(GetResStr(u"resCptcxdtw_10"), QString("Connect status of CAN1 socketA "));
    QCOMPARE(QString::fromUtf8(FindResStr(u"resQueryFail")->zh), QString::fromUtf8("查询失败"));
    // An unknown id gives back the id itself.
    QCOMPARE(GetResStr(u"resNoSuchId"), QString("resNoSuchId"));
}

void TestSupport::resStringLookup()
{
    // The lookup is consulted first; an empty result falls back to the built-in English text.
    SetResStrLookup([](const QString &id) {
        return id == QLatin1String("resBaud") ? QString::fromUtf8("波特率") : QString();
    });
    QCOMPARE(GetResStr(u"resBaud"), QString::fromUtf8("波特率"));
    QCOMPARE(GetResStr(u"resParity"), QString("Parity")); // missing in the language
    // Clearing the lookup brings back the built-in English text, which the last check confirms.
    SetResStrLookup(nullptr);
    QCOMPARE(GetResStr(u"resBaud"), QString("Baud Rate"));
}

QTEST_GUILESS_MAIN(TestSupport)
#include "test_support.moc"
