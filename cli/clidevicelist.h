#pragma once
// Verbs that take many modules: --device may be repeated and takes
// comma-separated lists of IPs and MACs; --all takes every module the search
// finds. The search is repeated every second (a broadcast or one of its
// answers is lost now and then on a busy LAN) until every named module has
// answered or the search time is up.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class TCliUdp;
class TDevice;

// The keys of every --device, split at commas, in the order given. False with
// the reason for a key that is neither an IPv4 address nor a MAC, or when
// neither or both of --device and --all are given (AbNeedOne: one of them is
// required).
bool CliDeviceKeys(const QCommandLineParser &p, QStringList &AKeys, bool &AbAll, bool AbNeedOne, QString *AsWhy);

struct TrCliFound {
    QList<TDevice *> Devices; // in the order of the keys; with --all, by address
    QStringList Missing;      // keys no module answered for
};

// Searches until each key has its module (or AiWaitMs is over, always the
// whole time with --all) and returns the modules, each once.
TrCliFound CliFindModules(TCliUdp &AUdp, const QStringList &AKeys, bool AbAll, int AiWaitMs);

// Opens the link and finds the modules. False, with the message on stderr
// (naming AsVerb), when the link cannot be opened or no module answered.
bool CliOpenAndFind(TCliUdp &AUdp, const QStringList &AKeys, bool AbAll, int AiWaitMs, const QString &AsVerb,
                    TrCliFound &AFound);
