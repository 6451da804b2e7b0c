// tftp-serve: our TFTP server on its own, serving one file to every read
// request; for benchmarks and for trying a client against it.

#include "cliverbs.h"

#include "fwup/uTftpSvr.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTextStream>
#include <atomic>

namespace {

class TServeOneFile : public ITftpSvrEvents {
public:
    TServeOneFile(QString file, int count, bool verbose) : FFile(std::move(file)), FCount(count), FbVerbose(verbose) {}
    std::atomic<int> iOk{0};
    std::atomic<int> iFailed{0};

    void TftpReadFile(const TTftpPeer &, const QString &, bool &grant, std::unique_ptr<QIODevice> &stream) override
    {
        auto f = std::make_unique<QFile>(FFile);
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
    void TftpStatus(const QString &text) override { Print(text, FbVerbose); }

private:
    void Print(const QString &text, bool show)
    {
        if (!show)
            return;
        QMutexLocker lock(&FLock);
        QTextStream(stderr) << text << '\n';
    }
    QString FFile;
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
        err << p.errorText() << '\n';
        return cliUsage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << p.helpText();
        return cliOk;
    }
    bool okPort = false, okCount = false, okTimeout = false, okRetries = false;
    const uint port = p.value(QStringLiteral("port")).toUInt(&okPort);
    const int count = p.value(QStringLiteral("count")).toInt(&okCount);
    TTftpSvrParams params;
    params.iTimeoutMs = p.value(QStringLiteral("timeout-ms")).toInt(&okTimeout);
    params.iMaxRetries = p.value(QStringLiteral("retries")).toInt(&okRetries);
    if (p.positionalArguments().size() != 1 || !okPort || port > 65535 || !okCount || count < 0 || !okTimeout
        || params.iTimeoutMs <= 0 || !okRetries || params.iMaxRetries < 0) {
        err << "usage: mirdo-cli tftp-serve [--addr IP] [--port PORT] [--count N] FILE\n";
        return cliUsage;
    }
    const QString file = p.positionalArguments().first();
    if (!QFile::exists(file)) {
        err << "tftp-serve: no such file: " << file << '\n';
        return cliFailed;
    }
    TServeOneFile sink(file, count, p.isSet(QStringLiteral("verbose")));
    TTftpSvr svr(&sink, params);
    svr.AddBinding(p.value(QStringLiteral("addr")), quint16(port));
    if (!svr.SetActive(true)) {
        err << "tftp-serve: cannot bind " << p.value(QStringLiteral("addr")) << ':' << port << '\n';
        return cliFailed;
    }
    QTextStream out(stdout);
    out << "listening " << svr.BindingIp(0) << ':' << svr.BindingPort(0) << Qt::endl;
    QCoreApplication::exec();
    svr.SetActive(false);
    return sink.iFailed == 0 ? cliOk : cliFailed;
}

} // namespace

MIRDO_CLI_VERB("tftp-serve", "serve one file over TFTP (for trying clients and benchmarks)", Run);
