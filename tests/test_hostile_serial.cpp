// Line noise and junk on the serial cable, with mirdo-cli on one end of a
// pseudo-terminal and this test playing the module on the other: during the
// command-mode handshake and during a read. Whatever comes, the command ends
// on time with a clear result, and junk that arrives on its own (not as the
// answer) does not cost the answer that follows.
#include "ptypair.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace testsupport;

namespace {

QByteArray Junk(int n, quint32 seed)
{
    QByteArray b(n, '\0');
    for (char &c : b) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return b;
}

struct TRun {
    int code = -2;
    QString out, err;
};

TRun Finish(QProcess &p, int timeoutMs)
{
    TRun r;
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs)
        if (!p.waitForFinished(5))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Bytes written as separate pieces: the serial side ends a piece after a
// pause in the stream, so a pause longer than that keeps them apart. Returns
// what the program sent meanwhile.
QByteArray WritePieces(TPtyPair &pty, const QList<QByteArray> &pieces)
{
    QByteArray got;
    for (const QByteArray &p : pieces) {
        pty.Write(p);
        got += pty.ReadFor(150);
    }
    return got;
}

} // namespace

class TestHostileSerial : public QObject {
    Q_OBJECT
private slots:
    void handshake_data();
    void handshake();
    void read_data();
    void read();
};

void TestHostileSerial::handshake_data()
{
    QTest::addColumn<QList<QByteArray>>("beforeA");  // pieces sent in place of the "a"
    QTest::addColumn<QList<QByteArray>>("beforeOk"); // pieces sent in place of the "+ok"
    QTest::addColumn<int>("exitCode");
    const QByteArray junk = Junk(4096, 7);
    QTest::newRow("junk pieces before each answer") << QList<QByteArray>{junk, "a"} << QList<QByteArray>{Junk(300, 9), "+ok"} << 0;
    QTest::newRow("NUL bytes and line ends alone") << QList<QByteArray>{QByteArray(64, '\0'), "\r\n", "a"}
                                                   << QList<QByteArray>{"\r\n", "+ok"} << 0;
    QTest::newRow("junk glued to the a") << QList<QByteArray>{junk + "a"} << QList<QByteArray>{} << 1;
    QTest::newRow("junk instead of +ok") << QList<QByteArray>{"a"} << QList<QByteArray>{Junk(2000, 3)} << 1;
}

void TestHostileSerial::handshake()
{
    QFETCH(QList<QByteArray>, beforeA);
    QFETCH(QList<QByteArray>, beforeOk);
    QFETCH(int, exitCode);
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    QProcess cli;
    cli.start(Program(QStringLiteral("mirdo-cli")), {QStringLiteral("enter-cmd"), QStringLiteral("--serial"), pty.SlavePath()});
    QVERIFY(cli.waitForStarted(10000));
    QVERIFY(pty.ReadUntil("+++", 10000).contains("+++"));
    const QByteArray reply = WritePieces(pty, beforeA);
    if (!beforeOk.isEmpty()) {
        QVERIFY2(reply.endsWith("a") || pty.ReadUntil("a", 5000).endsWith("a"), reply.toHex().constData());
        WritePieces(pty, beforeOk);
    }
    const TRun r = Finish(cli, 20000);
    QVERIFY2(r.code == exitCode, qPrintable(QStringLiteral("exit %1: %2 %3").arg(r.code).arg(r.out, r.err)));
    QVERIFY2(!(r.out + r.err).trimmed().isEmpty(), "no result line");
    QVERIFY2((r.out + r.err).size() < 2000, qPrintable((r.out + r.err).left(300)));
}

void TestHostileSerial::read_data()
{
    QTest::addColumn<QByteArray>("idleNoise"); // on the line before the command goes out
    QTest::addColumn<QList<QByteArray>>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    QTest::newRow("noise while idle, then a clean answer")
        << Junk(3000, 11) << QList<QByteArray>{"AT+VER\r\n+OK=V7\r\n"} << 0 << "VER=V7";
    QTest::newRow("64 KiB of junk as the answer") << QByteArray() << QList<QByteArray>{Junk(65536, 5)} << 1 << "VER: failed";
    QTest::newRow("NUL bytes inside the answer")
        << QByteArray() << QList<QByteArray>{QByteArray("+OK=V\0\0" "8\r\n", 10)} << 0 << "VER=V";
}

void TestHostileSerial::read()
{
    QFETCH(QByteArray, idleNoise);
    QFETCH(QList<QByteArray>, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    TPtyPair pty;
    QVERIFY(pty.IsValid());
    QProcess cli;
    cli.start(Program(QStringLiteral("mirdo-cli")),
              {QStringLiteral("read"), QStringLiteral("--serial"), pty.SlavePath(), QStringLiteral("--catalog"),
               Program(QStringLiteral("data.db")), QStringLiteral("--resend"), QStringLiteral("0"), QStringLiteral("VER")});
    QVERIFY(cli.waitForStarted(10000));
    if (!idleNoise.isEmpty()) {
        pty.ReadFor(100);
        pty.Write(idleNoise);
    }
    QVERIFY(pty.ReadUntil("AT+VER", 10000).contains("AT+VER"));
    WritePieces(pty, answer);
    const TRun r = Finish(cli, 30000);
    QVERIFY2(r.code == exitCode, qPrintable(QStringLiteral("exit %1: %2 %3").arg(r.code).arg(r.out, r.err.left(500))));
    QVERIFY2(r.out.startsWith(line), qPrintable(r.out.left(300)));
    QVERIFY2(r.out.size() < 2000, qPrintable(QString::number(r.out.size())));
}

QTEST_GUILESS_MAIN(TestHostileSerial)
#include "test_hostile_serial.moc"
