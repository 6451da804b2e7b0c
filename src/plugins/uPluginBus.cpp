/*
 * Start() walks each loader folder through the loader's checks, loads each accepted library unless
 * a library with the same Id is already loaded, starts it and records which services it added.
 * Services live in a vector indexed by id, and FTree maps each path to the ids registered under
 * it. Notification names get ids in the order they are first asked for, held both ways in
 * FNotifyNames and FNotifyIds. RegisterService tags each service with FsStartingPluginId, which is
 * set only around a plug-in's Start call, so a service registered at any other time carries an
 * empty plug-in Id.
 */
#include "plugins/uPluginBus.h"

#include <QDir>

// Stops the started plug-ins in the order they were started; their libraries stay loaded.
TPluginBus::~TPluginBus()
{
    for (IMirdoPlugin *p : FStartedPlugins)
        p->Stop(this);
}

void TPluginBus::Start()
{
    // The flag is set before any loading, so a second call, even one made during loading, returns
    // at once.
    if (FbStarted)
        return;
    FbStarted = true;
    auto log = [this](const QString &line) {
        if (OnLog)
            OnLog(line);
    };
    // The first file for an Id wins. Folders are taken in AddLoader order and files in name order,
    // and a later file with the same Id is refused with the first file's path.
    QHash<QString, QString> loadedIds; // Id -> file
    for (const QString &dir : std::as_const(FLoaderDirs)) {
        QString whyNot;
        const QStringList files = PluginFilesIn(dir, &whyNot);
        // whyNot is set only for a refused folder; a missing folder gives an empty list and no
        // message.
        if (!whyNot.isEmpty()) {
            FRefusedDirs << whyNot;
            log(QStringLiteral("plug-in folder refused: %1").arg(whyNot));
        }
        for (const QString &file : files) {
            TrPluginFile f;
            f.sFile = file;
            QObject *root = nullptr;
            if (PluginFileAcceptable(f)) {
                if (loadedIds.contains(f.sId))
                    f.sWhy = QStringLiteral("Id %1 is loaded already from %2")
                                 .arg(f.sId, QDir::toNativeSeparators(loadedIds.value(f.sId)));
                else
                    root = PluginFileLoad(f);
            }
            if (root) {
                f.bLoaded = true;
                loadedIds.insert(f.sId, file);
                auto *plugin = qobject_cast<IMirdoPlugin *>(root);
                // Ids are vector indices, so every id at or above this size belongs to this
                // plug-in. Example: with 3 services before and 2 added, ids 3 and 4 are listed.
                const auto before = FServices.size();
                FsStartingPluginId = f.sId;
                plugin->Start(this);
                FsStartingPluginId.clear();
                FStartedPlugins.push_back(plugin);
                // The listing is grouped by path in QMap key order, not in registration order.
                for (auto it = FTree.cbegin(); it != FTree.cend(); ++it)
                    for (int id : it.value())
                        if (static_cast<size_t>(id) >= before)
                            f.Services << it.key() + QStringLiteral(": ") + FServices[id].Ref.sName;
            } else {
                log(QStringLiteral("plug-in %1 refused: %2").arg(QDir::toNativeSeparators(file), f.sWhy));
            }
            FFiles << f;
        }
    }
}

QList<TrServiceRef> TPluginBus::Services(const QString &AsPath) const
{
    QList<TrServiceRef> refs;
    for (int id : FTree.value(AsPath))
        refs << FServices[id].Ref;
    return refs;
}

IPluginService *TPluginBus::ServiceById(int AId) const
{
    return AId >= 0 && static_cast<size_t>(AId) < FServices.size() ? FServices[AId].Service : nullptr;
}

TrServiceRef TPluginBus::ServiceRef(int AId) const
{
    return ServiceById(AId) ? FServices[AId].Ref : TrServiceRef{};
}

void TPluginBus::RegisterService(const QString &AsPath, IPluginService *AService)
{
    if (!AService)
        return;
    // The id is the next index and is never reused; registering the same service twice gives it
    // two ids.
    const int id = static_cast<int>(FServices.size());
    FServices.push_back({AService, {id, AService->Name(), FsStartingPluginId}});
    FTree[AsPath] << id;
}

int TPluginBus::NotifyIdByName(const QString &AsName)
{
    auto it = FNotifyIds.constFind(AsName);
    if (it != FNotifyIds.cend())
        return it.value();
    // Ids are never removed, so every id given out keeps its name; for any other id, value()
    // returns an empty string.
    const int id = static_cast<int>(FNotifyNames.size());
    FNotifyNames << AsName;
    FNotifyIds.insert(AsName, id);
    return id;
}

QString TPluginBus::NotifyNameById(int AId) const
{
    return FNotifyNames.value(AId);
}

void TPluginBus::Subscribe(int AId, INotifySubscriber *ASubscriber)
{
    // A null subscriber or an id never given out is ignored, and a repeat subscription is stored
    // once.
    if (!ASubscriber || AId < 0 || AId >= FNotifyNames.size())
        return;
    QList<INotifySubscriber *> &list = FSubscribers[AId];
    if (!list.contains(ASubscriber))
        list << ASubscriber;
}

void TPluginBus::Unsubscribe(int AId, INotifySubscriber *ASubscriber)
{
    auto it = FSubscribers.find(AId);
    if (it == FSubscribers.end())
        return;
    it->removeAll(ASubscriber);
    // Empty lists are dropped, so the hash holds only ids that still have subscribers.
    if (it->isEmpty())
        FSubscribers.erase(it);
}

void TPluginBus::UnsubscribeAll(INotifySubscriber *ASubscriber)
{
    for (auto it = FSubscribers.begin(); it != FSubscribers.end();) {
        it->removeAll(ASubscriber);
        it = it->isEmpty() ? FSubscribers.erase(it) : std::next(it);
    }
}

void TPluginBus::Send(int AId, const TPluginParams &AParams)
{
    // A subscriber may subscribe or unsubscribe others while it is notified:
    // deliver to those subscribed at the start that still are.
    const QList<INotifySubscriber *> now = FSubscribers.value(AId);
    for (INotifySubscriber *s : now) {
        // The live list is re-read for each subscriber, which skips anyone an earlier subscriber
        // removed. Anyone added during delivery is not in the snapshot and waits for the next
        // Send.
        if (!FSubscribers.value(AId).contains(s))
            continue;
        bool fireNext = true;
        s->Notify(AId, AParams, fireNext);
        // Clearing fireNext ends delivery for this Send only.
        if (!fireNext)
            break;
    }
}
