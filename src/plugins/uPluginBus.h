#pragma once
// The plug-in bus: a tree of services by path, named notifications with
// synchronous delivery, and the plug-in libraries that register the services.
// The window talks to plug-ins only through it; it draws nothing.
//
// Loading happens once, in Start(): every folder given with AddLoader is
// examined (uPluginLoader.h), each library that passes is loaded and started,
// and refusals are reported through OnLog and kept in Files(). Plug-ins stay
// loaded for the life of the process; the bus stops them when it goes.

#include "plugins/api/uPluginApi.h"
#include "plugins/uPluginLoader.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <functional>
#include <vector>

// One service under a path, as the bus lists it.
struct TrServiceRef {
    int iId = -1;
    QString sName;
    // The Id of the plug-in that registered it ("" for one registered by the program).
    QString sPluginId;
};

class TPluginBus : public IPluginBus {
public:
    TPluginBus() = default;
    ~TPluginBus();
    TPluginBus(const TPluginBus &) = delete;
    TPluginBus &operator=(const TPluginBus &) = delete;

    // A folder whose .so files Start() examines; relative folders are refused there.
    void AddLoader(const QString &AsDir) { FLoaderDirs << AsDir; }
    QStringList LoaderDirs() const { return FLoaderDirs; }
    // Loads and starts the plug-ins of every loader folder. Once: a second
    // call does nothing.
    void Start();
    bool Started() const { return FbStarted; }
    // What Start() found, loaded or refused, in the order examined.
    const QList<TrPluginFile> &Files() const { return FFiles; }
    // Folders Start() did not look into, each with "folder: why".
    const QStringList &RefusedDirs() const { return FRefusedDirs; }
    // One line per refusal ("plug-in <file> refused: <why>"), as it happens.
    std::function<void(const QString &AsLine)> OnLog;

    // The services under a path, in registration order.
    QList<TrServiceRef> Services(const QString &AsPath) const;
    bool HasServices(const QString &AsPath) const { return !FTree.value(AsPath).isEmpty(); }
    // A service by id; null for an id the bus never gave.
    IPluginService *ServiceById(int AId) const;
    TrServiceRef ServiceRef(int AId) const;

    // IPluginBus
    void RegisterService(const QString &AsPath, IPluginService *AService) override;
    int NotifyIdByName(const QString &AsName) override;
    QString NotifyNameById(int AId) const override;
    void Subscribe(int AId, INotifySubscriber *ASubscriber) override;
    void Unsubscribe(int AId, INotifySubscriber *ASubscriber) override;
    void Send(int AId, const TPluginParams &AParams) override;
    // Takes a subscriber off every notification (it is going away).
    void UnsubscribeAll(INotifySubscriber *ASubscriber);
    // How many subscribe to AId now.
    int SubscriberCount(int AId) const { return static_cast<int>(FSubscribers.value(AId).size()); }

private:
    struct TrService {
        IPluginService *Service;
        TrServiceRef Ref;
    };
    QStringList FLoaderDirs;
    bool FbStarted = false;
    QList<TrPluginFile> FFiles;
    QStringList FRefusedDirs;
    std::vector<IMirdoPlugin *> FStartedPlugins;
    QString FsStartingPluginId;

    QMap<QString, QList<int>> FTree;
    std::vector<TrService> FServices; // index == id
    QHash<QString, int> FNotifyIds;
    QStringList FNotifyNames;         // index == id
    QHash<int, QList<INotifySubscriber *>> FSubscribers;
};
