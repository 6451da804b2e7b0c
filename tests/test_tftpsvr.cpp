// Our TFTP server against real clients (curl, tftp-hpa, atftp) and against a
// raw UDP client that plays the faults: lost and duplicated packets, stalls,
// strangers, write requests.
#include "fwup/uTftpPacket.h"
#include "fwup/uTftpSvr.h"
#include "hostilepeer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

namespace {

// A stream that cannot seek and hands out its bytes in small pieces of
// varying size, as a pipe or a decoder would.
class TChunkyStream : public QIODevice {
public:
    // The bytes are moved in and read from FPos, which starts at 0; nothing is ever written back
    // into FData.
    explicit TChunkyStream(QByteArray data) : FData(std::move(data)) {}
    // Reporting itself as sequential tells readers it cannot seek and has no useful size, which is
    // why realClients expects a total of -1 for this kind.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The piece size is the smallest of what the caller asked for, what is left, and 1 +
        // (FCalls * 37) % 700. FCalls goes up after use, so the first three reads give 1, 38 and
        // 75 bytes. Because 37 and 700 share no factor, sizes up to 700 bytes come round over 700
        // calls. Once FPos reaches the end, n is 0 and every later read returns nothing.
        const qint64 n = std::min({maxSize, qint64(FData.size()) - FPos, 1 + (FCalls++ * 37) % 700});
        // Where n is 0 at the end of the data, no bytes are copied.
        memcpy(data, FData.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    // Writing is refused with -1, the QIODevice error result, so the stream can only be read.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FPos = 0;
    qint64 FCalls = 0;
};

// How a granted image reaches the server: an in-memory buffer (served
// without a copy), a file, or a sequential stream (both read into blocks).
enum TStreamKind { streamBuffer, streamFile, streamSequential };

// Grants every read request from sGrantIp (all when empty) with a copy of
// image; records what the server reports.
class TRecordingSink : public ITftpSvrEvents {
public:
    // The bytes the sink serves. realClients writes them to sFilePath first when kind is
    // streamFile.
    QByteArray image;
    // An empty value grants every peer. Otherwise only a peer whose sIp matches exactly is
    // granted.
    QString sGrantIp;
    TStreamKind kind = streamBuffer;
    qint64 startAt = 0;      // the stream is handed over positioned here
    QString sFilePath;       // where streamFile keeps the image

    // Every request is logged before the grant check, so a refused peer still shows up in
    // Requests(). Refusing means returning with grant left false and stream left empty. The server
    // may call in while the test thread reads the lists, so all state goes through FLock.
    void TftpReadFile(const TTftpPeer &peer, const QString &fileName, bool &grant,
                      std::unique_ptr<QIODevice> &stream) override
    {
        QMutexLocker lock(&FLock);
        FRequests.append(peer.sIp + QLatin1Char(' ') + fileName);
        // A refused peer gets no stream and no grant. Any answer to the client is then up to the
        // server.
        if (!sGrantIp.isEmpty() && peer.sIp != sGrantIp)
            return;
        switch (kind) {
        case streamBuffer: {
            auto buf = std::make_unique<QBuffer>();
            buf->setData(image);
            // The buffer has to be open before it can seek. If either step fails, the request
            // stays refused and stream is left untouched.
            if (!buf->open(QIODevice::ReadOnly) || !buf->seek(startAt))
                return;
            stream = std::move(buf);
            break;
        }
        case streamFile: {
            auto f = std::make_unique<QFile>(sFilePath);
            // The file is reopened on each grant, so every transfer starts from startAt no matter
            // what an earlier transfer read.
            if (!f->open(QIODevice::ReadOnly) || !f->seek(startAt))
                return;
            stream = std::move(f);
            break;
        }
        case streamSequential:
            // A sequential stream cannot be positioned, so it is built from the bytes after
            // startAt. The client then gets the same bytes as from a seeked buffer or file.
            stream = std::make_unique<TChunkyStream>(image.mid(startAt));
            break;
        }
        // This is only reached once one of the three cases has set stream. Every failing branch
        // returns before it.
        grant = true;
    }
    void TftpTransferComplete(bool success, const TTftpPeer &peer) override
    {
        QMutexLocker lock(&FLock);
        // One entry per ended transfer, in the order the server reports them. Tests count these to
        // wait for ends and check the success flags.
        FEnds.append({success, peer.sIp});
    }
    void TftpStatus(const QString &text) override
    {
        QMutexLocker lock(&FLock);
        FStatus.append(text);
    }
    void TftpProgress(const TTftpPeer &, qint64 sent, qint64 total) override
    {
        QMutexLocker lock(&FLock);
        // Only the latest report is kept. realClients compares it against the full length to show
        // the last report covered the whole image.
        FLastSent = sent;
        FLastTotal = total;
    }
    // Each accessor copies under the lock, so the test works on a snapshot while callbacks may
    // still append.
    QStringList Requests() { QMutexLocker lock(&FLock); return FRequests; }
    QList<QPair<bool, QString>> Ends() { QMutexLocker lock(&FLock); return FEnds; }
    QStringList Status() { QMutexLocker lock(&FLock); return FStatus; }
    QPair<qint64, qint64> LastProgress() { QMutexLocker lock(&FLock); return {FLastSent, FLastTotal}; }

private:
    QMutex FLock;
    QStringList FRequests;
    QList<QPair<bool, QString>> FEnds;
    QStringList FStatus;
    // The starting pair (-1, -2) matches no result realClients accepts, even for an empty image
    // that expects (0, 0). A transfer that never reports progress therefore fails that comparison.
    qint64 FLastSent = -1;
    qint64 FLastTotal = -2;
};

// A TFTP client that does exactly what the test says, packet by packet.
class TRawClient {
public:
    explicit TRawClient(const QString &ip = QStringLiteral("127.0.0.1"))
    {
        FSock.bind(QHostAddress(ip), 0);
    }
    void SendTo(quint16 port, const QByteArray &pkt)
    {
        // The target address is fixed whatever address the socket is bound to; only the port
        // changes between the listener and a transfer port.
        FSock.writeDatagram(pkt, QHostAddress(QStringLiteral("127.0.0.1")), port);
    }
    // The next datagram within timeoutMs; empty when none came.
    QByteArray Recv(int timeoutMs, quint16 *fromPort = nullptr)
    {
        // A datagram already queued is returned without waiting. Otherwise the call blocks for up
        // to timeoutMs. A datagram with no bytes also comes back empty, so callers cannot tell it
        // from silence.
        if (!FSock.hasPendingDatagrams() && !FSock.waitForReadyRead(timeoutMs))
            return {};
        QHostAddress from;
        quint16 port = 0;
        // The buffer is sized to the pending datagram, so one readDatagram takes it whole.
        QByteArray d(int(FSock.pendingDatagramSize()), '\0');
        FSock.readDatagram(d.data(), d.size(), &from, &port);
        // For the server's replies, this is the port of the transfer that sent them. Tests keep it
        // as the TID and send their ACKs there.
        if (fromPort)
            *fromPort = port;
        return d;
    }
    quint16 LocalPort() const { return FSock.localPort(); }
    // A datagram is waiting to be read (looked at now, without waiting).
    bool HasPending() { return FSock.hasPendingDatagrams(); }

private:
    QUdpSocket FSock;
};

// Each byte is the low 8 bits of a fresh 32-bit value. n of 0 gives an empty array.
QByteArray RandomBytes(qsizetype n)
{
    QByteArray b(n, '\0');
    auto *gen = QRandomGenerator::global();
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char(gen->generate() & 0xFF);
    return b;
}

// 0xFFFF is returned when the packet does not parse as DATA. payload is only written on success,
// so a failed parse leaves the caller's payload as it was.
quint16 DataBlock(const QByteArray &pkt, QByteArray *payload = nullptr)
{
    quint16 block = 0;
    QByteArray p;
    if (!TftpParseData(pkt, block, p))
        return 0xFFFF;
    if (payload)
        *payload = p;
    return block;
}

// The parse result is ignored. code starts at 0xFFFF, which is what the caller sees unless
// TftpParseError sets it.
quint16 ErrorCode(const QByteArray &pkt)
{
    quint16 code = 0xFFFF;
    QString msg;
    TftpParseError(pkt, code, msg);
    return code;
}

// Whether the client has been sent nothing it has not read, once the server
// side at port has dealt with everything sent to it before: a stranger's
// probe, sent now, is answered with an error by the same thread after those,
// and loopback puts each datagram in the receiver's buffer as it is sent.
bool NothingMoreAfterProbe(TRawClient &c, quint16 port, const QByteArray &probe)
{
    // The stranger has its own port, so to the transfer at port it is an unknown peer, and the
    // expected answer is an ERROR.
    TRawClient stranger;
    stranger.SendTo(port, probe);
    // No error within 5 s makes the whole check false rather than failing here, so the caller's
    // QVERIFY reports it.
    if (TftpOpcodeOf(stranger.Recv(5000)) != tftpError)
        return false;
    // This looks without waiting. Anything the server sent c before answering the probe would
    // already be queued, per the reasoning above.
    return !c.HasPending();
}

} // namespace

class TestTftpSvr : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs init before each test function, and each data row, and cleanup after, so every
    // test starts with a fresh sink and a 100000-byte random image.
    void init();
    void cleanup();

    void requestParsing_data();
    void requestParsing();
    void negotiation_data();
    void negotiation();

    void realClients_data();
    void realClients();
    void netasciiToTftpHpa();
    void imageOverBlockRollover();
    void writeRequestRefused();
    void otherAddressRefused();
    void junkDuringTransfer();
    void secondRequestDoesNotWait();

    void plainLockstepWithoutOptions();
    void duplicateAckIsNotAnswered();
    void lostDataIsResentWithBackoff();
    void exactMultipleEndsWithEmptyBlock();
    void blockNumbersRollOverToZero();
    void windowResumesAfterAckedBlock();
    void strangerGetsUnknownTid();
    void repeatedRequestIgnored();
    void badRequests_data();
    void badRequests();
    void deactivateAbortsTransfers();
    void busyBeyondMaxTransfers();
    void busyPortFailsActivation();

private:
    void StartServer(const TTftpSvrParams &params = {});
    // The port the system gave binding 0. It reads 0 when nothing is bound, which
    // busyPortFailsActivation relies on.
    quint16 Port() const { return FSvr->BindingPort(0); }
    QString RunClient(const QString &program, const QStringList &args, int *exitCode = nullptr);

    std::unique_ptr<TRecordingSink> FSink;
    std::unique_ptr<TTftpSvr> FSvr;
    // One temporary directory for the life of the test object, shared by all test functions and
    // rows. That is why realClients deletes its output file first.
    QTemporaryDir FDir;
};

void TestTftpSvr::init()
{
    FSink = std::make_unique<TRecordingSink>();
    FSink->image = RandomBytes(100000);
}

void TestTftpSvr::cleanup()
{
    // The server was handed FSink.get(), so it is destroyed first, while the sink it points to
    // still exists.
    FSvr.reset();
    FSink.reset();
}

void TestTftpSvr::StartServer(const TTftpSvrParams &params)
{
    // The binding asks for port 0; Port() then reads the real port. A failed QVERIFY here returns
    // only from this helper.
    FSvr = std::make_unique<TTftpSvr>(FSink.get(), params);
    FSvr->AddBinding(QStringLiteral("127.0.0.1"), 0);
    QVERIFY(FSvr->SetActive(true));
    QVERIFY(Port() != 0);
}

QString TestTftpSvr::RunClient(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    // Merged channels put the client's error messages into the returned text. Failures print that
    // text, and writeRequestRefused searches it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // On a failed start, exitCode is left as the caller set it. The text names the program, so
    // failures show which client is missing.
    if (!p.waitForStarted(10000))
        return QStringLiteral("cannot start ") + program;
    // A client still running after 120 s is killed and reaped. Its exit status is then not
    // NormalExit, so exitCode becomes -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

// ---------------------------------------------------------------- packets

void TestTftpSvr::requestParsing_data()
{
    QTest::addColumn<QByteArray>("pkt");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("options");
    // The lengths are given because the literals hold NUL bytes, and QByteArray(const char *)
    // would stop at the first one.
    QTest::newRow("plain") << QByteArray("\0\1fw.bin\0octet\0", 16) << true << "fw.bin" << "octet" << 0;
    // The expected mode is lower case, so the parser is required to fold "OCTET" to "octet".
    QTest::newRow("mode case") << QByteArray("\0\1a\0OCTET\0", 10) << true << "a" << "octet" << 0;
    // The literal is split after each "\0" so the following digit is not read into an octal
    // escape. "\01468" would become \014 followed by "68". The parts add up to 31 bytes: 4, 6, 8,
    // 5, 6 and 2.
    QTest::newRow("options") << QByteArray("\0\1a\0octet\0BlkSize\0" "1468\0tsize\0" "0\0", 31) << true << "a" << "octet" << 2;
    // A name with no value still parses as a request, but the dangling option is not counted.
    QTest::newRow("option without value") << QByteArray("\0\1a\0octet\0blksize\0", 18) << true << "a" << "octet" << 0;
    // The parser accepts write requests. Refusing them is left to the server, as
    // writeRequestRefused and badRequests check.
    QTest::newRow("write request") << QByteArray("\0\2a\0octet\0", 10) << true << "a" << "octet" << 0;
    QTest::newRow("mode not terminated") << QByteArray("\0\1a\0octet", 9) << false << "" << "" << 0;
    QTest::newRow("no mode") << QByteArray("\0\1a\0", 4) << false << "" << "" << 0;
    QTest::newRow("empty name") << QByteArray("\0\1\0octet\0", 9) << false << "" << "" << 0;
    // Opcode 4 is an ACK, which the request parser must reject.
    QTest::newRow("an ACK") << QByteArray("\0\4\0\1", 4) << false << "" << "" << 0;
    QTest::newRow("one byte") << QByteArray("\0", 1) << false << "" << "" << 0;
}

void TestTftpSvr::requestParsing()
{
    QFETCH(QByteArray, pkt);
    QFETCH(bool, ok);
    TTftpRequest req;
    // When parsing is expected to fail, only the return value is checked; req is not looked at.
    QCOMPARE(TftpParseRequest(pkt, req), ok);
    if (!ok)
        return;
    QTEST(req.sFileName, "file");
    QTEST(req.sMode, "mode");
    QTEST(int(req.options.size()), "options");
}

void TestTftpSvr::negotiation_data()
{
    // 9000 and 64 are passed below as the server's own block size and window limits. These rows
    // show values above them are lowered to them, and values out of range are left out.
    QTest::addColumn<QStringList>("asked");   // name, value, name, value...
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("oack");        // what the OACK carries, "" = no OACK
    // No options asked means no OACK, and Any() is false.
    QTest::newRow("none") << QStringList{} << qint64(10) << "";
    QTest::newRow("blksize") << QStringList{"blksize", "1468"} << qint64(10) << "blksize=1468";
    // 70000 is dropped entirely rather than lowered, unlike 65464 in the next row, which is
    // lowered to the server's 9000.
    QTest::newRow("blksize above max") << QStringList{"blksize", "70000"} << qint64(10) << "";
    QTest::newRow("blksize above ours") << QStringList{"blksize", "65464"} << qint64(10) << "blksize=9000";
    // 7 is below the smallest block size accepted. exactMultipleEndsWithEmptyBlock uses 8, which
    // is granted.
    QTest::newRow("blksize too small") << QStringList{"blksize", "7"} << qint64(10) << "";
    QTest::newRow("blksize not a number") << QStringList{"blksize", "big"} << qint64(10) << "";
    QTest::newRow("tsize") << QStringList{"tsize", "0"} << qint64(12345) << "tsize=12345";
    // A size of -1 means unknown, and tsize is then left out of the OACK. So is a size of 0, in
    // the next row.
    QTest::newRow("tsize unknown size") << QStringList{"tsize", "0"} << qint64(-1) << "";
    QTest::newRow("tsize empty stream") << QStringList{"tsize", "0"} << qint64(0) << "";
    QTest::newRow("timeout") << QStringList{"timeout", "3"} << qint64(1) << "timeout=3";
    // Timeouts of 0 and 256 are both refused, and the 3 and 6 in other rows are kept. So the
    // accepted range is at least 3 to 6 and leaves out 0 and 256.
    QTest::newRow("timeout 0") << QStringList{"timeout", "0"} << qint64(1) << "";
    QTest::newRow("timeout 256") << QStringList{"timeout", "256"} << qint64(1) << "";
    QTest::newRow("windowsize") << QStringList{"windowsize", "16"} << qint64(1) << "windowsize=16";
    // 1000 is lowered to the server's limit of 64. A window of 0 in the next row is refused.
    QTest::newRow("windowsize above ours") << QStringList{"windowsize", "1000"} << qint64(1) << "windowsize=64";
    QTest::newRow("windowsize 0") << QStringList{"windowsize", "0"} << qint64(1) << "";
    QTest::newRow("unknown option") << QStringList{"multicast", ""} << qint64(1) << "";
    // The expected text lists the options in the order they were asked. tsize carries the size of
    // 7 given for the stream, not the 0 the client sent.
    QTest::newRow("all") << QStringList{"blksize", "512", "tsize", "0", "timeout", "6", "windowsize", "4"} << qint64(7)
                         << "blksize=512 tsize=7 timeout=6 windowsize=4";
}

void TestTftpSvr::negotiation()
{
    QFETCH(QStringList, asked);
    QFETCH(qint64, size);
    QFETCH(QString, oack);
    TTftpRequest req;
    // Pairs are read two at a time, so an odd name left at the end would be skipped.
    for (int i = 0; i + 1 < asked.size(); i += 2)
        req.options.append({asked[i], asked[i + 1]});
    const TTftpOptions opts = TftpNegotiate(req, 9000, 64, size);
    // Any() has to agree with whether an OACK is expected at all.
    QCOMPARE(opts.Any(), !oack.isEmpty());
    QList<QPair<QString, QString>> got;
    // An OACK is built and parsed even when nothing was agreed. Parsing must then succeed with an
    // empty list, so the joined text is "" and matches.
    QVERIFY(TftpParseOack(TftpBuildOack(opts), got));
    QStringList text;
    for (const auto &o : got)
        text << o.first + QLatin1Char('=') + o.second;
    QCOMPARE(text.join(QLatin1Char(' ')), oack);
}

// ---------------------------------------------------------------- real clients

void TestTftpSvr::realClients_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("stream");
    QTest::addColumn<int>("startAt");
    // curl takes command-line flags, while atftp takes the same options as "name value" strings
    // passed with --option. That is why the two lists look different.
    const QStringList none;
    const QStringList blk1468{"--tftp-blksize", "1468"};
    const QStringList win16{"blksize 1468", "windowsize 16"};
    QTest::newRow("curl") << "curl" << none << 100000 << int(streamBuffer) << 0;
    // 20480 bytes is exactly 40 blocks of 512, so the transfer has to end with an empty block 41.
    QTest::newRow("curl exact multiple") << "curl" << none << 512 * 40 << int(streamBuffer) << 0;
    // An empty image still has to complete, with last progress (0, 0).
    QTest::newRow("curl empty file") << "curl" << none << 0 << int(streamBuffer) << 0;
    QTest::newRow("curl blksize 1468") << "curl" << blk1468 << 100000 << int(streamBuffer) << 0;
    QTest::newRow("curl blksize exact multiple") << "curl" << blk1468 << 1468 * 30 << int(streamBuffer) << 0;
    QTest::newRow("tftp-hpa") << "tftp" << none << 100000 << int(streamBuffer) << 0;
    QTest::newRow("tftp-hpa exact multiple") << "tftp" << none << 512 * 7 << int(streamBuffer) << 0;
    // 300000 bytes at 1468 per block is 204 full blocks and a short one, sent in windows of 16.
    QTest::newRow("atftp blksize windowsize") << "atftp" << win16 << 300000 << int(streamBuffer) << 0;
    // 32768 bytes is 64 full blocks, eight windows of 8, followed by an empty block.
    QTest::newRow("atftp windowsize exact") << "atftp" << QStringList{"windowsize 8"} << 512 * 64 << int(streamBuffer) << 0;
    // 5000 bytes at 1024 per block is four full blocks and one of 904 bytes.
    QTest::newRow("atftp blksize") << "atftp" << QStringList{"blksize 1024"} << 5000 << int(streamBuffer) << 0;
    // The same transfers from the other kinds of stream, and from a stream
    // handed over past its start (the upgrade skips the image's tag).
    QTest::newRow("buffer past its start, curl blksize") << "curl" << blk1468 << 100004 << int(streamBuffer) << 4;
    // With startAt at 4, the client should receive exactly the last 300000 bytes.
    QTest::newRow("buffer past its start, atftp window") << "atftp" << win16 << 300004 << int(streamBuffer) << 4;
    // After the 4 skipped bytes, 32768 bytes remain: an exact multiple of 512.
    QTest::newRow("buffer past its start, exact multiple") << "atftp" << QStringList{"windowsize 8"} << 512 * 64 + 4
                                                           << int(streamBuffer) << 4;
    QTest::newRow("file, curl") << "curl" << none << 100000 << int(streamFile) << 0;
    QTest::newRow("file, atftp window") << "atftp" << win16 << 300000 << int(streamFile) << 0;
    // After the skip, 1468 * 64 bytes remain: four full windows of 16 blocks, then an empty block.
    QTest::newRow("file past its start, atftp window") << "atftp" << win16 << 1468 * 64 + 4 << int(streamFile) << 4;
    QTest::newRow("sequential, tftp-hpa") << "tftp" << none << 100000 << int(streamSequential) << 0;
    QTest::newRow("sequential, atftp window") << "atftp" << win16 << 300000 << int(streamSequential) << 0;
    QTest::newRow("sequential, curl exact multiple") << "curl" << blk1468 << 1468 * 20 << int(streamSequential) << 0;
}

void TestTftpSvr::realClients()
{
    QFETCH(QString, client);
    QFETCH(QStringList, options);
    QFETCH(int, size);
    QFETCH(int, stream);
    QFETCH(int, startAt);
    // Each row sets its own image size. It may be 0, as in "curl empty file".
    FSink->image = RandomBytes(size);
    FSink->kind = TStreamKind(stream);
    FSink->startAt = startAt;
    // The file is written before the server starts, since the sink opens it during the grant.
    if (FSink->kind == streamFile) {
        FSink->sFilePath = FDir.filePath(QStringLiteral("image.bin"));
        QFile img(FSink->sFilePath);
        QVERIFY(img.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(img.write(FSink->image), qint64(size));
    }
    // The client receives only what follows startAt. For "buffer past its start, curl blksize",
    // that is 100000 of the 100004 bytes.
    const QByteArray expected = FSink->image.mid(startAt);
    StartServer();
    const QString out = FDir.filePath(QStringLiteral("got.bin"));
    // FDir is shared across rows, so an earlier row's file would otherwise be checked in this one.
    QFile::remove(out);
    const QString port = QString::number(Port());
    QStringList args;
    QString program = client;
    if (client == QLatin1String("curl")) {
        // -s hides progress output, and -S still prints errors into the text that failure messages
        // show.
        args << QStringLiteral("-s") << QStringLiteral("-S") << options << QStringLiteral("-o") << out
             << QStringLiteral("tftp://127.0.0.1:%1/firmware.bin").arg(port);
    } else if (client == QLatin1String("tftp")) {
        // tftp-hpa takes the host and port as positional arguments and the command after -c, with
        // binary mode set first.
        args << QStringLiteral("-m") << QStringLiteral("binary") << QStringLiteral("127.0.0.1") << port
             << QStringLiteral("-c") << QStringLiteral("get") << QStringLiteral("firmware.bin") << out;
    } else {
        // For atftp, -g gets the file, -r names the remote file and -l the local file, and the
        // host and port come last.
        for (const QString &o : options)
            args << QStringLiteral("--option") << o;
        args << QStringLiteral("-g") << QStringLiteral("-r") << QStringLiteral("firmware.bin") << QStringLiteral("-l")
             << out << QStringLiteral("127.0.0.1") << port;
    }
    int rc = -1;
    const QString text = RunClient(program, args, &rc);
    // A client that could not start or was killed leaves rc at -1 or non-zero, and its text is
    // shown.
    QVERIFY2(rc == 0, qPrintable(text));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == expected, "the received file differs");
    // The end callback may arrive after the client has exited, so this polls, by default for up to
    // 5 s.
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QCOMPARE(FSink->Ends().first(), qMakePair(true, QStringLiteral("127.0.0.1")));
    // One request from the client's address, for exactly the name it asked for.
    QCOMPARE(FSink->Requests(), QStringList{QStringLiteral("127.0.0.1 firmware.bin")});
    // A sequential stream has no known length.
    const qint64 total = FSink->kind == streamSequential ? -1 : expected.size();
    // Progress counts only bytes after startAt. The total is the same length for a buffer or a
    // file, and -1 for a sequential stream.
    QCOMPARE(FSink->LastProgress(), qMakePair(qint64(expected.size()), total));
}

void TestTftpSvr::netasciiToTftpHpa()
{
    // Text with LF, CR LF and a lone CR: netascii on the wire, the original on arrival.
    FSink->image = QByteArray("line one\nline two\r\nlone\rcarriage\n\n") + QByteArray(600, 'x') + "\nend";
    // The image is 638 bytes, more than one 512-byte block. Line ends near the start and the
    // single LF at the end therefore fall into different blocks.
    StartServer();
    const QString out = FDir.filePath(QStringLiteral("text.txt"));
    int rc = -1;
    // -m ascii makes tftp-hpa ask for netascii. The byte-exact comparison below then needs the
    // server's encoding and the client's decoding to undo each other for LF, CR LF and a lone CR.
    const QString text = RunClient(QStringLiteral("tftp"),
        {QStringLiteral("-m"), QStringLiteral("ascii"), QStringLiteral("127.0.0.1"), QString::number(Port()),
         QStringLiteral("-c"), QStringLiteral("get"), QStringLiteral("notes.txt"), out}, &rc);
    QVERIFY2(rc == 0, qPrintable(text));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), FSink->image);
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::imageOverBlockRollover()
{
    // 65,536 full blocks and a short one: block numbers wrap past 65535.
    FSink->image = RandomBytes(65536 * 512 + 100);
    // No block size is asked for, so blocks stay at 512. 65536 * 512 + 100 bytes needs 65537
    // blocks, so numbering has to go past 65535.
    StartServer();
    const QString out = FDir.filePath(QStringLiteral("big.bin"));
    int rc = -1;
    const QString text = RunClient(QStringLiteral("tftp"),
        {QStringLiteral("-m"), QStringLiteral("binary"), QStringLiteral("127.0.0.1"), QString::number(Port()),
         QStringLiteral("-c"), QStringLiteral("get"), QStringLiteral("big.bin"), out}, &rc);
    QVERIFY2(rc == 0, qPrintable(text));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The sizes are compared first. The full check uses QVERIFY with ==, because QCOMPARE would
    // try to print the 32 MiB arrays on a mismatch.
    QCOMPARE(f.size(), FSink->image.size());
    QVERIFY(f.readAll() == FSink->image);
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::writeRequestRefused()
{
    StartServer();
    // tftp put needs a real local file to upload. Its content never matters, because the request
    // is refused.
    const QString local = FDir.filePath(QStringLiteral("upload.bin"));
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("firmware");
    f.close();
    // rc is never checked here. The refusal is judged from the client's text, which holds the
    // error code the server sent back.
    int rc = 0;
    const QString text = RunClient(QStringLiteral("tftp"),
        {QStringLiteral("-m"), QStringLiteral("binary"), QStringLiteral("127.0.0.1"), QString::number(Port()),
         QStringLiteral("-c"), QStringLiteral("put"), local, QStringLiteral("upload.bin")}, &rc);
    // Code 2 is the access-violation code of RFC 1350, the same one the raw check below expects.
    QVERIFY2(text.contains(QLatin1String("Error code 2")), qPrintable(text));
    // The write request is refused before the sink is consulted, so no request is recorded.
    QVERIFY(FSink->Requests().isEmpty());

    TRawClient raw;
    raw.SendTo(Port(), TftpBuildRequest(tftpWrq, QStringLiteral("x.bin"), QStringLiteral("octet")));
    QCOMPARE(ErrorCode(raw.Recv(3000)), quint16(tftpErrAccessViolation));
}

void TestTftpSvr::otherAddressRefused()
{
    // Only the module's address (here 127.0.0.1) is granted.
    FSink->sGrantIp = QStringLiteral("127.0.0.1");
    StartServer();
    int rc = 0;
    const QString text = RunClient(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("--interface"), QStringLiteral("127.0.0.2"),
         QStringLiteral("-o"), FDir.filePath(QStringLiteral("no.bin")),
         QStringLiteral("tftp://127.0.0.1:%1/fw.bin").arg(Port())}, &rc);
    QVERIFY2(rc != 0, qPrintable(text));
    // curl may or may not create the output file before it fails, so a missing file and an empty
    // one are both accepted.
    QVERIFY(!QFile::exists(FDir.filePath(QStringLiteral("no.bin"))) || QFileInfo(FDir.filePath(QStringLiteral("no.bin"))).size() == 0);
    // The sink is asked, and refuses, so the request is recorded with the stranger's address while
    // no transfer ends.
    QCOMPARE(FSink->Requests(), QStringList{QStringLiteral("127.0.0.2 fw.bin")});
    QVERIFY(FSink->Ends().isEmpty());

    TRawClient raw(QStringLiteral("127.0.0.2"));
    raw.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw.bin"), QStringLiteral("octet")));
    QCOMPARE(ErrorCode(raw.Recv(3000)), quint16(tftpErrAccessViolation));
    // The refusal leaves no transfer running.
    QCOMPARE(FSvr->RunningTransfers(), 0);
}

// A stranger sprays junk at every port of the server while a real client
// downloads: random bytes, and well-formed ACKs, ERRORs and requests from the
// wrong address. The image arrives byte for byte, and the transfer ends well.
void TestTftpSvr::junkDuringTransfer()
{
    // 3 MiB keeps curl busy long enough for several spraying passes to reach the transfer port.
    FSink->image = RandomBytes(3 * 1024 * 1024);
    FSink->sGrantIp = QStringLiteral("127.0.0.1");
    StartServer();
    const QString out = FDir.filePath(QStringLiteral("junk.bin"));
    QProcess curl;
    // A bare QProcess is used instead of RunClient, because the test has to keep sending while
    // curl runs.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-o"), out,
                                        QStringLiteral("tftp://127.0.0.1:%1/firmware.bin").arg(Port())});
    QVERIFY(curl.waitForStarted(10000));
    TRawClient stranger(QStringLiteral("127.0.0.2"));
    auto *gen = QRandomGenerator::global();
    // Besides well-formed packets from the wrong peer, this includes an empty datagram and one of
    // 65000 bytes of 0xFF.
    const QList<QByteArray> shaped = {TftpBuildAck(1), TftpBuildAck(0xFFFF), TftpBuildError(0, QStringLiteral("stop")),
                                      TftpBuildRequest(tftpRrq, QStringLiteral("firmware.bin"), QStringLiteral("octet")),
                                      TftpBuildRequest(tftpWrq, QStringLiteral("x"), QStringLiteral("octet")),
                                      QByteArray(), QByteArray(65000, '\xFF')};
    int sprayed = 0;
    int transferPortsHit = 0;
    // The wait polls every 2 ms and the loop ends once curl has exited. Each pass sends two
    // datagrams to every port in the list.
    while (!curl.waitForFinished(2)) {
        // The list is read again on every pass, so ports opened after curl started get hit too.
        // Any port other than the listener's counts toward transferPortsHit.
        const QList<quint16> ports = testsupport::OwnUdpPorts();
        for (quint16 port : ports) {
            if (port != Port())
                ++transferPortsHit;
            // bounded(1, 600) excludes the upper bound, so the random datagrams are 1 to 599 bytes
            // long.
            stranger.SendTo(port, RandomBytes(gen->bounded(1, 600)));
            stranger.SendTo(port, shaped[gen->bounded(int(shaped.size()))]);
            sprayed += 2;
        }
        // Replies are read and dropped so they do not pile up in the stranger's socket. Nothing is
        // checked about them.
        while (stranger.HasPending())
            stranger.Recv(0); // the server may answer "unknown transfer ID"
    }
    // The exit is checked directly, and curl's error output is shown on failure.
    QVERIFY2(curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0, curl.readAllStandardError().constData());
    QVERIFY(sprayed > 0);
    // This makes sure at least one transfer port, and not just the listener, got the junk.
    QVERIFY2(transferPortsHit > 0, "the transfer ended before any junk reached its port");
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(f.readAll() == FSink->image, "the received image differs");
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QCOMPARE(FSink->Ends().first(), qMakePair(true, QStringLiteral("127.0.0.1")));
}

void TestTftpSvr::secondRequestDoesNotWait()
{
    TTftpSvrParams params;
    // A 200 ms time-out with 2 retries lets the stalled transfer end on its own well inside the 10
    // s wait below.
    params.iTimeoutMs = 200;
    params.iMaxRetries = 2;
    StartServer(params);
    // A client that asks and then goes silent...
    TRawClient stalled;
    // This client never sends an ACK after reading DATA 1.
    stalled.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("a.bin"), QStringLiteral("octet")));
    QCOMPARE(DataBlock(stalled.Recv(3000)), quint16(1));
    // ...does not hold up a second request.
    const QString out = FDir.filePath(QStringLiteral("second.bin"));
    int rc = -1;
    // curl's request goes to the same listener while the stalled transfer is still waiting.
    const QString text = RunClient(QStringLiteral("curl"),
        {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-o"), out,
         QStringLiteral("tftp://127.0.0.1:%1/b.bin").arg(Port())}, &rc);
    QVERIFY2(rc == 0, qPrintable(text));
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // curl gets the default 100000-byte image set in init.
    QVERIFY(f.readAll() == FSink->image);
    // The silent one fails on its own once its retries are spent.
    QTRY_COMPARE_WITH_TIMEOUT(FSink->Ends().size(), 2, 10000);
    int ok = 0;
    for (const auto &e : FSink->Ends())
        ok += e.first ? 1 : 0;
    // Of the two ends, only curl's succeeds; the stalled one is reported as failed.
    QCOMPARE(ok, 1);
}

// ---------------------------------------------------------------- packet level

void TestTftpSvr::plainLockstepWithoutOptions()
{
    // 1000 bytes makes two blocks: 512 bytes and 488. The short second block ends the transfer.
    FSink->image = RandomBytes(1000);
    StartServer();
    TRawClient c;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    quint16 tid = 0;
    QByteArray payload;
    QCOMPARE(DataBlock(c.Recv(3000, &tid), &payload), quint16(1)); // no OACK
    // fromPort gives the transfer's own port, and from here on the client talks only to that port.
    QVERIFY(tid != Port());                                        // a transfer port of its own
    QCOMPARE(payload, FSink->image.left(512));
    // Lockstep: nothing more until the ACK.
    QVERIFY(NothingMoreAfterProbe(c, tid, TftpBuildAck(1)));
    c.SendTo(tid, TftpBuildAck(1));
    QCOMPARE(DataBlock(c.Recv(3000), &payload), quint16(2));
    QCOMPARE(payload, FSink->image.mid(512));
    // Without this final ACK the server would not report the transfer as successfully ended.
    c.SendTo(tid, TftpBuildAck(2));
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::duplicateAckIsNotAnswered()
{
    // 2049 bytes makes four full blocks and a fifth holding 1 byte.
    FSink->image = RandomBytes(512 * 4 + 1);
    TTftpSvrParams params;
    params.iTimeoutMs = 3000; // no retransmission inside this test's waits
    StartServer(params);
    TRawClient c;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    quint16 tid = 0;
    QCOMPARE(DataBlock(c.Recv(3000, &tid)), quint16(1));
    c.SendTo(tid, TftpBuildAck(1));
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(2));
    // The ACK of block 1 arrives again (delayed duplicate): it must not
    // trigger a second DATA 2 (the Sorcerer's Apprentice fault).
    c.SendTo(tid, TftpBuildAck(1));
    c.SendTo(tid, TftpBuildAck(1));
    // Both duplicate ACKs were handled before the probe's error was sent, and neither produced a
    // packet.
    QVERIFY(NothingMoreAfterProbe(c, tid, TftpBuildAck(1)));
    c.SendTo(tid, TftpBuildAck(2));
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(3));
    // The duplicate goes ahead of ACK 3, and the next packet expected is DATA 4, so the duplicate
    // produced nothing.
    c.SendTo(tid, TftpBuildAck(2)); // duplicate again
    c.SendTo(tid, TftpBuildAck(3));
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(4));
    QVERIFY(NothingMoreAfterProbe(c, tid, TftpBuildAck(1)));
    c.SendTo(tid, TftpBuildAck(4));
    QByteArray last;
    QCOMPARE(DataBlock(c.Recv(3000), &last), quint16(5));
    QCOMPARE(last.size(), 1);
    c.SendTo(tid, TftpBuildAck(5));
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::lostDataIsResentWithBackoff()
{
    TTftpSvrParams params;
    // The waits start at 50 ms and double, capped at 1000 ms, which these waits never reach. The
    // transfer gives up after 3 retries.
    params.iTimeoutMs = 50;
    params.iMaxTimeoutMs = 1000;
    params.iMaxRetries = 3;
    StartServer(params);
    TRawClient c;
    QElapsedTimer t;
    t.start();
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    // The client "loses" every DATA 1: the server sends it 1 + 3 times, then gives up.
    int copies = 0;
    QByteArray pkt;
    // The loop counts DATA 1 copies until an ERROR arrives or 3 s pass in silence.
    while (!(pkt = c.Recv(3000)).isEmpty()) {
        if (DataBlock(pkt) == 1) {
            ++copies;
            continue;
        }
        QCOMPARE(TftpOpcodeOf(pkt), quint16(tftpError));
        break;
    }
    // The original plus three retries.
    QCOMPARE(copies, 4);
    // Waits of 50, 100, 200 and 400 ms: the time-out doubles.
    QVERIFY2(t.elapsed() >= 50 + 100 + 200 + 400 - 20, qPrintable(QString::number(t.elapsed())));
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(!FSink->Ends().first().first);

    // A lost DATA in the middle: resent, and the transfer completes.
    FSink->image = RandomBytes(1500);
    // The sink copies the image when the request is granted, so the new 1500 bytes apply here.
    // That is 512, 512 and a final 476.
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    quint16 tid = 0;
    QCOMPARE(DataBlock(c.Recv(3000, &tid)), quint16(1));
    c.SendTo(tid, TftpBuildAck(1));
    // This copy is treated as lost: no ACK is sent. After 50 ms the server sends DATA 2 again.
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(2)); // lost
    QByteArray payload;
    QCOMPARE(DataBlock(c.Recv(3000), &payload), quint16(2)); // the retransmission
    QCOMPARE(payload, FSink->image.mid(512, 512));
    c.SendTo(tid, TftpBuildAck(2));
    // Block 3 holds the last 476 bytes. Its ACK completes the transfer, so the list now has the
    // earlier failure and this success.
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(3));
    c.SendTo(tid, TftpBuildAck(3));
    QTRY_COMPARE(FSink->Ends().size(), 2);
    QVERIFY(FSink->Ends().last().first);
}

void TestTftpSvr::exactMultipleEndsWithEmptyBlock()
{
    // 24 bytes at 8 per block is three full blocks, so a fourth, empty block has to follow.
    FSink->image = RandomBytes(8 * 3);
    StartServer();
    TRawClient c;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet"), {{"blksize", "8"}}));
    quint16 tid = 0;
    // Because an option was asked, the server first answers with an OACK from the transfer port.
    // ACK 0 acknowledges it and starts the data.
    QCOMPARE(TftpOpcodeOf(c.Recv(3000, &tid)), quint16(tftpOack));
    c.SendTo(tid, TftpBuildAck(0));
    QByteArray got, payload;
    for (quint16 b = 1; b <= 4; ++b) {
        QCOMPARE(DataBlock(c.Recv(3000), &payload), b);
        got += payload;
        c.SendTo(tid, TftpBuildAck(b));
    }
    // payload still holds the last block read in the loop.
    QCOMPARE(payload.size(), 0); // the fourth block is the empty one
    QCOMPARE(got, FSink->image);
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::blockNumbersRollOverToZero()
{
    // 65,537 blocks of 8 bytes and a short one: ..., 65535, 0, 1, 2.
    FSink->image = RandomBytes(qsizetype(65537 + 1) * 8 + 3);
    StartServer();
    TRawClient c;
    // With 8-byte blocks, a block count past 65535 needs only about 512 KB of image.
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet"), {{"blksize", "8"}}));
    quint16 tid = 0;
    QCOMPARE(TftpOpcodeOf(c.Recv(3000, &tid)), quint16(tftpOack));
    c.SendTo(tid, TftpBuildAck(0));
    QByteArray got, payload;
    // The space is reserved up front so appending a few bytes at a time does not keep
    // reallocating.
    got.reserve(FSink->image.size());
    for (qint64 i = 1;; ++i) {
        const quint16 block = DataBlock(c.Recv(3000), &payload);
        // The expected number is the count taken modulo 65536. The 65536th block is expected as 0,
        // the next as 1, and so on.
        if (block != quint16(i & 0xFFFF))
            QFAIL(qPrintable(QStringLiteral("block %1 arrived as %2").arg(i).arg(block)));
        got += payload;
        // The ACK carries the number as sent, so it is wrapped as well.
        c.SendTo(tid, TftpBuildAck(block));
        // A block shorter than the negotiated 8 bytes is the last one.
        if (payload.size() < 8)
            break;
    }
    QCOMPARE(got, FSink->image);
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::windowResumesAfterAckedBlock()
{
    // 83 bytes at 8 per block is ten full blocks and one of 3 bytes: 11 blocks, and tsize 83.
    FSink->image = RandomBytes(8 * 10 + 3);
    StartServer();
    TRawClient c;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet"),
                                      {{"blksize", "8"}, {"windowsize", "4"}, {"tsize", "0"}}));
    quint16 tid = 0;
    QList<QPair<QString, QString>> oack;
    QVERIFY(TftpParseOack(c.Recv(3000, &tid), oack));
    QVERIFY(oack.contains(qMakePair(QStringLiteral("windowsize"), QStringLiteral("4"))));
    QVERIFY(oack.contains(qMakePair(QStringLiteral("tsize"), QStringLiteral("83"))));
    c.SendTo(tid, TftpBuildAck(0));
    // A window is every DATA that arrives until 300 ms pass with nothing. Each call then returns
    // what one ACK set off.
    auto window = [&c]() {
        QList<quint16> blocks;
        QByteArray pkt;
        while (!(pkt = c.Recv(300)).isEmpty())
            blocks << DataBlock(pkt);
        return blocks;
    };
    QCOMPARE(window(), (QList<quint16>{1, 2, 3, 4}));
    // Block 3 "lost": the client acknowledges 2, the server goes on from 3.
    c.SendTo(tid, TftpBuildAck(2));
    QCOMPARE(window(), (QList<quint16>{3, 4, 5, 6}));
    c.SendTo(tid, TftpBuildAck(6));
    QCOMPARE(window(), (QList<quint16>{7, 8, 9, 10}));
    // ACK 6 has already been answered with 7 to 10, so repeating it has to send nothing.
    c.SendTo(tid, TftpBuildAck(6)); // a duplicate: nothing
    QCOMPARE(window(), QList<quint16>{});
    // ACK 10 leaves only block 11, the 3-byte tail, so a single DATA arrives.
    c.SendTo(tid, TftpBuildAck(10));
    QByteArray payload;
    QCOMPARE(DataBlock(c.Recv(3000), &payload), quint16(11));
    QCOMPARE(payload, FSink->image.right(3));
    c.SendTo(tid, TftpBuildAck(11));
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::strangerGetsUnknownTid()
{
    FSink->image = RandomBytes(700);
    TTftpSvrParams params;
    // A 3000 ms time-out keeps DATA 1 from being resent while the checks run.
    params.iTimeoutMs = 3000;
    StartServer(params);
    TRawClient c, stranger;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    quint16 tid = 0;
    QCOMPARE(DataBlock(c.Recv(3000, &tid)), quint16(1));
    // The stranger uses a block number the transfer is actually waiting on, but from an unknown
    // port.
    stranger.SendTo(tid, TftpBuildAck(1));
    // Error 5 is RFC 1350's unknown-transfer-ID code. The transfer itself must go on unharmed.
    QCOMPARE(ErrorCode(stranger.Recv(3000)), quint16(tftpErrUnknownTid));
    // The stranger's ACK moved nothing: its answer came after anything the
    // transfer would have sent for it.
    QVERIFY(!c.HasPending());
    c.SendTo(tid, TftpBuildAck(1));
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(2));
    c.SendTo(tid, TftpBuildAck(2));
    QTRY_COMPARE(FSink->Ends().size(), 1);
    QVERIFY(FSink->Ends().first().first);
}

void TestTftpSvr::repeatedRequestIgnored()
{
    TTftpSvrParams params;
    params.iTimeoutMs = 3000;
    StartServer(params);
    TRawClient c;
    const QByteArray rrq = TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet"));
    c.SendTo(Port(), rrq);
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(1));
    // The same RRQ from the same address and port goes to the listener again while its transfer is
    // running.
    c.SendTo(Port(), rrq); // the client repeats itself: no second transfer
    // A stranger's write request, refused by the listener after it has dealt
    // with the repeated one.
    QVERIFY(NothingMoreAfterProbe(c, Port(), TftpBuildRequest(tftpWrq, QStringLiteral("a"), QStringLiteral("octet"))));
    QCOMPARE(FSink->Requests().size(), 1);
    // Still only the first transfer runs.
    QCOMPARE(FSvr->RunningTransfers(), 1);
}

void TestTftpSvr::badRequests_data()
{
    QTest::addColumn<QByteArray>("pkt");
    QTest::addColumn<int>("code"); // -1: no answer at all
    QTest::newRow("write request") << TftpBuildRequest(tftpWrq, "a", "octet") << int(tftpErrAccessViolation);
    // "mail" is a mode the server does not serve, and it is refused as an illegal operation.
    QTest::newRow("mail mode") << TftpBuildRequest(tftpRrq, "a", "mail") << int(tftpErrIllegalOperation);
    QTest::newRow("no terminator") << QByteArray("\0\1a\0octet", 9) << int(tftpErrIllegalOperation);
    // An ACK sent to the listener belongs to no transfer, and it is refused as an illegal
    // operation.
    QTest::newRow("an ACK to port 69") << TftpBuildAck(1) << int(tftpErrIllegalOperation);
    QTest::newRow("unknown opcode") << QByteArray("\0\x09xyz", 5) << int(tftpErrIllegalOperation);
    // An ERROR sent to the listener gets no answer at all.
    QTest::newRow("an error") << TftpBuildError(0, "x") << -1;
}

void TestTftpSvr::badRequests()
{
    QFETCH(QByteArray, pkt);
    QFETCH(int, code);
    StartServer();
    TRawClient c;
    c.SendTo(Port(), pkt);
    // When no answer is expected, 300 ms of silence is enough. Otherwise the wait is up to 3 s for
    // the error.
    const QByteArray answer = c.Recv(code < 0 ? 300 : 3000);
    if (code < 0)
        QVERIFY(answer.isEmpty());
    else
        QCOMPARE(int(ErrorCode(answer)), code);
    // None of these packets reaches the sink or starts a transfer.
    QVERIFY(FSink->Requests().isEmpty());
    QCOMPARE(FSvr->RunningTransfers(), 0);
}

void TestTftpSvr::deactivateAbortsTransfers()
{
    TTftpSvrParams params;
    // The 10 s time-out makes the elapsed-time check below show that the transfer was stopped, not
    // timed out.
    params.iTimeoutMs = 10000;
    StartServer(params);
    TRawClient c;
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(1));
    QElapsedTimer t;
    t.start();
    QVERIFY(FSvr->SetActive(false));
    QVERIFY(t.elapsed() < 5000); // did not sit out the 10 s time-out
    // This is read at once, without QTRY, so the failed end has to be reported before
    // SetActive(false) returns.
    QCOMPARE(FSink->Ends().size(), 1);
    QVERIFY(!FSink->Ends().first().first);
    // Active again on the same port.
    QVERIFY(FSvr->SetActive(true));
    c.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    // The new request after reactivation is answered, so deactivation has left the server usable.
    QCOMPARE(DataBlock(c.Recv(3000)), quint16(1));
}

void TestTftpSvr::busyBeyondMaxTransfers()
{
    TTftpSvrParams params;
    params.iTimeoutMs = 3000;
    // A limit of one transfer, and the 3 s time-out keeps the first one alive while the second
    // client asks.
    params.iMaxTransfers = 1;
    StartServer(params);
    TRawClient first, second;
    first.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    QCOMPARE(DataBlock(first.Recv(3000)), quint16(1));
    second.SendTo(Port(), TftpBuildRequest(tftpRrq, QStringLiteral("fw"), QStringLiteral("octet")));
    // Error 0, not defined, is the answer once the limit is reached.
    QCOMPARE(ErrorCode(second.Recv(3000)), quint16(tftpErrNotDefined));
    // The limit is enforced before the sink is asked.
    QCOMPARE(FSink->Requests().size(), 1); // the second never reached the grant
}

void TestTftpSvr::busyPortFailsActivation()
{
    // holder keeps this port taken for the whole test, so the server's second binding cannot get
    // it.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // A local server with default parameters. It is destroyed at the end of this function, before
    // cleanup frees the sink.
    TTftpSvr svr(FSink.get());
    svr.AddBinding(QStringLiteral("127.0.0.1"), 0);
    svr.AddBinding(QStringLiteral("127.0.0.1"), holder.localPort());
    QVERIFY(!svr.SetActive(true));
    QVERIFY(!svr.Active());
    // Binding 0 on its own could have bound. Reading 0 here shows the failed second binding undid
    // the first.
    QCOMPARE(svr.BindingPort(0), quint16(0)); // nothing stayed bound
    svr.ClearBindings();
    // An address that cannot be parsed also makes activation fail.
    svr.AddBinding(QStringLiteral("not an address"), 0);
    QVERIFY(!svr.SetActive(true));
}

// QTEST_GUILESS_MAIN runs the tests with a QCoreApplication and no GUI. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTftpSvr)
#include "test_tftpsvr.moc"
