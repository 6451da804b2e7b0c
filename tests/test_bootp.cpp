// The BOOTP record: its wire layout, the request checks, the reply, and the
// upgrade-mode command.
#include "fwup/bootp.h"

#include <QtTest>

namespace {

// A request as a boot loader sends it: MAC 00:11:22:33:44:55, tag "AB12",
// a vendor area with the DHCP magic cookie.
QByteArray ModuleRequest()
{
    QByteArray d(cBootpPacketSize, '\0');
    // op 1 is a request, htype 1 is Ethernet, hlen 6 and hops 0; requestChecks changes each of
    // these in turn.
    d[0] = 1; d[1] = 1; d[2] = 6; d[3] = 0;
    d[4] = char(0xDE); d[5] = char(0xAD); d[6] = char(0xBE); d[7] = char(0xEF); // xid
    d[8] = 0; d[9] = 3;                                                         // secs
    const char mac[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    for (int i = 0; i < 6; ++i)
        d[28 + i] = mac[i];
    // The tag sits at offset 44, where FwTag reads it.
    d.replace(44, 4, "AB12");
    d.replace(108, 9, QByteArray("boot.bin\0", 9));
    d[236] = char(99); d[237] = char(130); d[238] = char(83); d[239] = char(99); // magic cookie
    // Each vendor byte holds its own offset, so byte 242 holds 242 and any shifted field shows up.
    for (int i = 240; i < cBootpPacketSize; ++i)
        d[i] = char(i);
    return d;
}

} // namespace

// Checks TBootpPacket against the byte offsets above, IsBootpRequest's checks, reply building,
// address conversion and BuildUpModeCmd.
class TestBootp : public QObject {
    Q_OBJECT
private slots:
    void layoutMatchesWire();
    void requestChecks_data();
    void requestChecks();
    void replyKeepsEverythingElse();
    void addressConversion_data();
    void addressConversion();
    void upModeCommand_data();
    void upModeCommand();
};

void TestBootp::layoutMatchesWire()
{
    const QByteArray d = ModuleRequest();
    TBootpPacket p;
    QVERIFY(TBootpPacket::FromBytes(d, p));
    QCOMPARE(p.ucOp, 1);
    QCOMPARE(p.ucHLen, 6);
    // Fields hold network byte order, hence qFromBigEndian.
    QCOMPARE(qFromBigEndian(p.ulXID), 0xDEADBEEFu);
    QCOMPARE(qFromBigEndian(p.usSecs), quint16(3));
    QCOMPARE(p.MacText(), QStringLiteral("001122334455"));
    QCOMPARE(p.FwTag(), QByteArray("AB12"));
    QCOMPARE(QByteArray(p.pcFile), QByteArray("boot.bin"));
    QCOMPARE(p.bootpb1, 99);
    QCOMPARE(p.bootpb4, 99);
    QCOMPARE(p.ArrByte()[242], 242);
    // Because byte i holds i, a value of 246 shows PxeUseSet starts at offset 246.
    QCOMPARE(p.PxeUseSet[0], 246);
    // Parsing and serializing round-trip byte for byte.
    QCOMPARE(p.ToBytes(), d);
    // The raw view and the fields are the same memory.
    p.ArrByte()[0] = 2;
    QCOMPARE(p.ucOp, 2);
}

void TestBootp::requestChecks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("valid");
    const QByteArray ok = ModuleRequest();
    // Copies the valid request and changes one byte.
    auto with = [&ok](int at, char v) {
        QByteArray d = ok;
        d[at] = v;
        return d;
    };
    QTest::newRow("module request") << ok << true;
    // Only exactly cBootpPacketSize bytes pass: 299 and 301 both fail.
    QTest::newRow("299 bytes") << ok.left(299) << false;
    QTest::newRow("301 bytes") << (ok + QByteArray(1, '\0')) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("a reply") << with(0, 2) << false;
    QTest::newRow("not Ethernet") << with(1, 6) << false;
    QTest::newRow("hlen 16") << with(2, 16) << false;
    QTest::newRow("one hop") << with(3, 1) << false;
    // Any set bit in the flags at offsets 10 and 11 is refused, high or low.
    QTest::newRow("broadcast bit") << with(10, char(0x80)) << false;
    QTest::newRow("low flag bit") << with(11, 1) << false;
    // Vendor-area bytes are not checked.
    QTest::newRow("anything in the vendor area") << with(299, char(0xFF)) << true;
}

void TestBootp::requestChecks()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, valid);
    QCOMPARE(IsBootpRequest(data), valid);
}

void TestBootp::replyKeepsEverythingElse()
{
    TBootpPacket req;
    QVERIFY(TBootpPacket::FromBytes(ModuleRequest(), req));
    const TBootpPacket reply = BuildBootpReply(req, QStringLiteral("192.168.1.50"), QStringLiteral("10.0.0.1"));
    const QByteArray r = reply.ToBytes();
    QCOMPARE(r.size(), cBootpPacketSize);
    QCOMPARE(quint8(r[0]), quint8(2));
    const QByteArray dev("\xC0\xA8\x01\x32", 4);
    QCOMPARE(r.mid(12, 4), dev);                            // ulCIAddr
    QCOMPARE(r.mid(16, 4), dev);                            // ulYIAddr
    QCOMPARE(r.mid(20, 4), QByteArray("\x0A\x00\x00\x01", 4)); // ulSIAddr
    // Every other byte is the request's, vendor area and magic cookie included.
    QByteArray expected = ModuleRequest();
    expected[0] = 2;
    // Takes offsets 12 to 23 (client, your and server addresses) from the reply; giaddr at 24 must
    // stay the request's.
    expected.replace(12, 12, r.mid(12, 12));
    QCOMPARE(r, expected);
    QCOMPARE(NetToIpStr(reply.ulYIAddr), QStringLiteral("192.168.1.50"));
}

void TestBootp::addressConversion_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "192.168.1.5" << QByteArray("\xC0\xA8\x01\x05", 4);
    QTest::newRow("zeros") << "0.0.0.0" << QByteArray(4, '\0');
    QTest::newRow("broadcast") << "255.255.255.255" << QByteArray(4, char(0xFF));
    QTest::newRow("not an address") << "192.168.1" << QByteArray(4, '\0');
    QTest::newRow("out of range") << "1.2.3.256" << QByteArray(4, '\0');
}

void TestBootp::addressConversion()
{
    QFETCH(QString, ip);
    QFETCH(QByteArray, wire);
    const quint32 net = IpStrToNet(ip);
    // Compares memory bytes, so the result must be in network order whatever the host's
    // endianness.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&net), 4), wire);
}

void TestBootp::upModeCommand_data()
{
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QByteArray>("cmd");
    const QByteArray mac("\x00\x11\x22\x33\x44\x55", 6);
    // Six 0xAA bytes, then the MAC's 6 bytes four times: 6 + 24 = 30 bytes, the size checked
    // against cUpModeCmdSize.
    QTest::newRow("upper") << "001122334455" << (QByteArray(6, char(0xAA)) + mac + mac + mac + mac);
    // Lowercase hex digits are accepted.
    QTest::newRow("lower") << "aabbccddeeff"
                           << (QByteArray(6, char(0xAA))
                               + QByteArray::fromHex("aabbccddeeffaabbccddeeffaabbccddeeffaabbccddeeff"));
    // Anything other than exactly 12 hex digits with no separators gives an empty command.
    QTest::newRow("11 digits") << "00112233445" << QByteArray();
    QTest::newRow("13 digits") << "0011223344556" << QByteArray();
    QTest::newRow("not hex") << "00112233445G" << QByteArray();
    QTest::newRow("with colons") << "00:11:22:33:44:55" << QByteArray();
}

void TestBootp::upModeCommand()
{
    QFETCH(QString, mac);
    QFETCH(QByteArray, cmd);
    const QByteArray got = BuildUpModeCmd(mac);
    QCOMPARE(got, cmd);
    if (!cmd.isEmpty())
        QCOMPARE(got.size(), cUpModeCmdSize);
}

QTEST_APPLESS_MAIN(TestBootp)
#include "test_bootp.moc"
