#pragma once
// What the UDP verbs share: their common options, the engine set up from the
// settings and those options, the search, finding the module a --device
// names, and running the event loop for a verb's listening time.

#include "comm/uUdpTrx.h"
#include "serialopts.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTextStream;

struct TCliUdpOptions {
    quint16 wPort = 48899;
    QString sWord;
    int iWaitMs = 0;         // the verb's own wait (search time, reply time)
    int iSearchWaitMs = 0;   // how long device verbs look for their module
    QStringList LocalIps;    // empty: every local IPv4 address
    QString sTo;             // where the search goes
    QList<quint32> ToAddrs;  // --to: unicast search to these addresses instead
    int iIntervalMs = 1000;
    int iResend = 3;
    bool bVerbose = false;
    bool bJson = false;
    QString sDevice;
    QString sCatalog;
    TCliSerial Serial;       // device verbs: the module on a serial port instead
};

// Which options a verb takes beyond the common ones.
enum TCliOptSet { cosSearch = 1, cosDevice = 2, cosCatalog = 4, cosWait = 8 };

// Adds the options to the parser; ReadCliUdpOptions checks and reads them
// (defaults from the settings file). False with a message on stderr for a
// usage error.
void AddCliUdpOptions(QCommandLineParser &p, int sets, int defWaitMs);
bool ReadCliUdpOptions(const QCommandLineParser &p, int sets, TCliUdpOptions &o);

// Parses the verb's arguments; handles --help. Returns -1 to go on, or the
// exit status to return at once.
int ParseCliArgs(QCommandLineParser &p, const QString &verb, const QStringList &args);
// The parser's help with its usage line naming the verb: "Usage: mirdo-cli
// read [options] ...".
QString CliVerbHelpText(const QCommandLineParser &p, const QString &verb);

class TCliUdp {
public:
    explicit TCliUdp(const TCliUdpOptions &o);
    ~TCliUdp();

    TUdpTrx &Trx() { return *FTrx; }
    TRichEditCtrl *Log() const { return FLog; }

    // Binds the local addresses. False (message on stderr) when the port is
    // held by another process or an address cannot be bound.
    bool Open();
    // Broadcasts the search and handles replies for up to waitMs, or until
    // stop() says enough. Returns the milliseconds it ran.
    qint64 Search(int waitMs, const std::function<bool()> &stop = {});
    // The first module whose reported IP or MAC (any case, separators
    // allowed) matches; null when none.
    TDevice *FindDevice(const QString &key) const;
    // Searches until the module of --device answers; message on stderr when
    // it does not.
    TDevice *SearchDevice();
    // Runs the event loop for ms milliseconds (a verb's own listening time).
    static void RunFor(int ms);

private:
    TCliUdpOptions FOpt;
    std::unique_ptr<TUdpTrx> FTrx;
    TRichEditCtrl *FLog = nullptr;
};

// "10.0.0.5 ACCF23000001 name 1.0 10.0.0.1": how a module is listed.
QString CliDeviceLine(const TDevice &dev);
// The same as a JSON object text.
class QJsonObject;
QJsonObject CliDeviceJson(const TDevice &dev);

// "warning: 2 modules answer from IP (MAC A, B): ...", one per shared address.
QStringList CliSharedAddressWarnings(const TDevices &devs);

QTextStream &CliOut();
QTextStream &CliErr();
