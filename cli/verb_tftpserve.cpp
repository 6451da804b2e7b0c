// tftp-serve: our TFTP server on its own, serving one file to every read
// request; for benchmarks and for trying a client against it. The file is read
// once at the start, as the upgrade reads its image, and served from memory.

#include "cliudp.h"
#include "cliverbs.h"

#include "fwup/uFwImage.h"
#include "fwup/uTftpSvr.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QBuffer>
#include <QMutex>
#include <QTextStream>
#include <atomic>

namespace {

// Enough for any image and for benchmarks; the file is held in memory.
constexpr qint64 cTftpServeMaxBytes = 2LL * 1024 * 1024 * 1024 - 1;

// The server's event sink grants every read request whatever file name is asked for, counts
// finished transfers and, with a count given, ends the event loop.
class TServeOneFile : public ITftpSvrEvents {
public:
    TServeOneFile(QByteArray data, int count, bool verbose) : FData(std::move(data)), FCount(count), FbVerbose(verbose) {}
    // The counters are atomic and printing runs under FLock, so both stay consistent if the server
    // calls in from more than one thread.
    std::atomic<int> iOk{0};
    std::atomic<int> iFailed{0};

    // The requested name and the peer are ignored, so every name gets the same bytes. If the
    // buffer cannot be opened, grant and stream are left as they were.
    void TftpReadFile(const TTftpPeer &, const QString &, bool &grant, std::unique_ptr<QIODevice> &stream) override
    {
        // The buffers share the one copy of the bytes.
        auto f = std::make_unique<QBuffer>();
        f->setData(FData);
        if (!f->open(QIODevice::ReadOnly))
            return;
        stream = std::move(f);
        grant = true;
    }
    void TftpTransferComplete(bool success, const TTftpPeer &peer) override
    {
        (success ? iOk : iFailed)++;
        Print(QStringLiteral("%1:%2 transfer %3").arg(peer.sIp).arg(peer.wPort)
                  .arg(success ? QStringLiteral("done") : QStringLiteral("failed")), true);
        if (FCount > 0 && iOk + iFailed >= FCount)
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
    // Status lines print only with --verbose, while transfer results always print.
    void TftpStatus(const QString &text) override { Print(text, FbVerbose); }

private:
    void Print(const QString &text, bool show)
    {
        if (!show)
            return;
        QMutexLocker lock(&FLock);
        QTextStream(stderr) << text << '\n';
    }
    const QByteArray FData;
    int FCount;
    bool FbVerbose;
    QMutex FLock;
};

int Run(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Serves FILE to every TFTP read request until stopped."));
    p.addHelpOption();
    p.addOption({QStringLiteral("addr"), QStringLiteral("Local address (default 127.0.0.1)."), QStringLiteral("IP"), QStringLiteral("127.0.0.1")});
    p.addOption({QStringLiteral("port"), QStringLiteral("UDP port; 0 picks a free one (default 69)."), QStringLiteral("PORT"), QStringLiteral("69")});
    p.addOption({QStringLiteral("count"), QStringLiteral("Exit after N transfers (0: never)."), QStringLiteral("N"), QStringLiteral("0")});
    p.addOption({QStringLiteral("timeout-ms"), QStringLiteral("First retransmission time-out."), QStringLiteral("MS"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("retries"), QStringLiteral("Retransmissions before giving up."), QStringLiteral("N"), QStringLiteral("6")});
    p.addOption({QStringLiteral("verbose"), QStringLiteral("Print every status line.")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to serve."));
    QTextStream err(stderr);
    if (!p.parse(QStringList{QStringLiteral("tftp-serve")} + args)) {
        err << "mirdo-cli tftp-serve: " << p.errorText() << " (see mirdo-cli tftp-serve --help)\n";
        return cliUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << CliVerbHelpText(p, QStringLiteral("tftp-serve"));
        return cliOk;
    }
    bool okPort = false, okCount = false, okTimeout = false, okRetries = false;
    const uint port = p.value(QStringLiteral("port")).toUInt(&okPort);
    const int count = p.value(QStringLiteral("count")).toInt(&okCount);
    TTftpSvrParams params;
    params.iTimeoutMs = p.value(QStringLiteral("timeout-ms")).toInt(&okTimeout);
    params.iMaxRetries = p.value(QStringLiteral("retries")).toInt(&okRetries);
    // Port 0 is allowed (a free port is picked), count 0 means serve forever, the timeout must be
    // positive and retries may be zero.
    if (p.positionalArguments().size() != 1 || !okPort || port > 65535 || !okCount || count < 0 || !okTimeout
        || params.iTimeoutMs <= 0 || !okRetries || params.iMaxRetries < 0) {
        err << "Usage: mirdo-cli tftp-serve [--addr IP] [--port PORT] [--count N] FILE\n";
        return cliUsage;
    }
    QByteArray data;
    QString why;
    // The file is read into memory once, up to cTftpServeMaxBytes; on failure, why holds the
    // reason printed.
    if (!LoadFwImage(p.positionalArguments().first(), cTftpServeMaxBytes, data, &why)) {
        err << "tftp-serve: " << why << '\n';
        return cliFailed;
    }
    TServeOneFile sink(std::move(data), count, p.isSet(QStringLiteral("verbose")));
    TTftpSvr svr(&sink, params);
    // Only one binding is added, which is why index 0 is used below.
    svr.AddBinding(p.value(QStringLiteral("addr")), quint16(port));
    if (!svr.SetActive(true)) {
        err << "tftp-serve: cannot bind " << p.value(QStringLiteral("addr")) << ':' << port << '\n';
        return cliFailed;
    }
    QTextStream out(stdout);
    // The address and port are printed after the server is active, so they show the binding it
    // holds. Qt::endl flushes, so a script waiting for this line sees it at once.
    out << "listening " << svr.BindingIp(0) << ':' << svr.BindingPort(0) << Qt::endl;
    // The loop runs until --count transfers have finished or the process is stopped.
    QCoreApplication::exec();
    svr.SetActive(false);
    // Exit is 0 when no transfer failed, including when none were served at all.
    return sink.iFailed == 0 ? cliOk : cliFailed;
}

} // namespace

MIRDO_CLI_VERB("tftp-serve", "serve one file over TFTP (for trying clients and benchmarks)", Run);
