#pragma once
// The window's side of the plug-in bus: the plug-ins' entries in the device
// pop-up menu and their buttons on the parameter tool bar, the device details
// handed to a plug-in when the user opens it, every received text forwarded
// as "<MAC>/Dev2Dll", and what a plug-in sends back on "Dll2Dev/<MAC>" (a
// line for the main log, or a text for the device).
//
// The window listens to a device's "Dll2Dev/" notification only while a
// plug-in's form is shown for it: the device's NotifyId holds the id then,
// -1 otherwise.

#include "plugins/uPluginBus.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

class ISend;
class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TDevice;
class TRichEditCtrl;

// A component name: a letter or '_', then letters, digits and '_'.
bool IsValidComponentName(const QString &AsName);

class TPluginBridge : public QObject, public INotifySubscriber {
    Q_OBJECT
public:
    explicit TPluginBridge(TPluginBus &ABus, QObject *AParent = nullptr);
    ~TPluginBridge() override;

    // What the bridge asks at each use; any may be unset.
    std::function<ISend *()> GetSend;
    // Serial mode: notifications go to the transceiver's current device.
    std::function<bool()> IsSerial;
    // The device the pop-up menu was opened on.
    std::function<TDevice *()> PopupDev;
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }

    // Loads the plug-ins from ADirs and starts the bus (once), then appends
    // an entry per "/Services/Form/DevPopupMenu" service to APopup.
    void PluginsLoad(const QStringList &ADirs, QMenu *APopup);
    // At every read: a spacer and a button per "/Services/Form/DevParamToolBar"
    // service whose component name has none yet.
    void PluginToolButtonsBuild(QToolBar *ABar);
    void PluginPopupItemClick(QAction *Sender);
    void PluginToolButtonClick(QToolButton *Sender);
    // The transceiver's OnRcvStr: every text from every device.
    void DoRcvStr(TDevice *ADev, const QString &AsStr);
    // The bus's notifications the window subscribed to.
    void PluginNotify(int AId, const TPluginParams &AParams, bool &AFireNext);
    // Whether a plug-in offers the manual firmware upgrade of the serial mode.
    bool HasUartFwUpService() const { return FBus.HasServices(kPathUartFwUp); }

    QList<QAction *> PopupEntries() const { return FEntries; }
    QToolButton *ToolButton(const QString &AsName) const { return FButtons.value(AsName); }

private:
    void Notify(int AId, const TPluginParams &AParams, bool &AbFireNext) override
    {
        PluginNotify(AId, AParams, AbFireNext);
    }
    // The service at AiIndex under AsPath with both roles; the get message's
    // answer in *AResult. Null when it lacks one.
    IPluginService *ServiceWithRoles(const QString &AsPath, int AiIndex, TrServiceRef *ARef, TPluginParams *AResult);
    // Sets, subscribes, shows, unsubscribes: the shared half of the two clicks.
    void ShowFor(const QString &AsPath, int AiIndex, TDevice *ADev, const TPluginParams &ASet);
    void Log(const QString &AsText, bool AbWarn);

    TPluginBus &FBus;
    TRichEditCtrl *FMainLog = nullptr;
    QList<QAction *> FEntries;
    QHash<QString, QToolButton *> FButtons;
    // Component names already reported as invalid, so each read does not say it again.
    QSet<QString> FBadNamesSaid;
};
