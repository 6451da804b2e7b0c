/*
 * Connects the window to the plug-in bus. PluginsLoad starts the bus once and adds pop-up entries,
 * and PluginToolButtonsBuild adds tool-bar buttons on each read. Each entry or button stores the
 * index of its service under its path, and a click hands that index to ShowFor. ShowFor sends the
 * device details, subscribes to the device's "Dll2Dev" notification, shows the form and
 * unsubscribes again. While subscribed, PluginNotify routes what the plug-in sends back to the
 * main log or to the device. DoRcvStr forwards each received text the other way.
 */
#include "app/uPluginBridge.h"

#include "comm/uSendIntf.h"
#include "support/uRichEditCtrl.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

namespace {
// Dynamic property on each plug-in tool button holding its service index, which the click reads
// back to find the service again.
const char *const kIndexProperty = "pluginIndex";
}

bool IsValidComponentName(const QString &AsName)
{
    // Compiled once and shared by all calls. "btnPlugin_1" and "_x" match, while "1btn", "my-btn"
    // and "" do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(AsName).hasMatch();
}

TPluginBridge::TPluginBridge(TPluginBus &ABus, QObject *AParent) : QObject(AParent), FBus(ABus)
{
}

TPluginBridge::~TPluginBridge()
{
    // A form still shown (the window closes under it) leaves no subscriber
    // behind that points here.
    FBus.UnsubscribeAll(this);
}

void TPluginBridge::Log(const QString &AsText, bool AbWarn)
{
    // Without a main log, messages are dropped.
    if (!FMainLog)
        return;
    // Warnings go through AddWarn; anything else is a hint line with no device or address
    // attached.
    if (AbWarn)
        FMainLog->AddWarn(AsText);
    else
        FMainLog->AddLine(AsText, ltHint, QString(), haUnknow, QString());
}

IPluginService *TPluginBridge::ServiceWithRoles(const QString &AsPath, int AiIndex, TrServiceRef *ARef,
                                                TPluginParams *AResult)
{
    // The index is a position in this list, so it counts services that later calls skip. Entries
    // and buttons keep that same position, so ShowFor finds the same service.
    const QList<TrServiceRef> refs = FBus.Services(AsPath);
    if (AiIndex < 0 || AiIndex >= refs.size())
        return nullptr;
    *ARef = refs.at(AiIndex);
    IPluginService *s = FBus.ServiceById(ARef->iId);
    // A service needs both a form and a message role; without either, it gets no entry or button.
    if (!s || !s->QueryForm() || !s->QueryMessage())
        return nullptr;
    // The "get" message's answer supplies optional "Caption" and "Name" values for the caller.
    if (AResult)
        s->QueryMessage()->Execute(TPluginParams{{kParamMessage, kMsgGet}}, AResult);
    return s;
}

void TPluginBridge::PluginsLoad(const QStringList &ADirs, QMenu *APopup)
{
    // Loaders and Start run only on the first call, so a second call cannot load the plug-ins
    // twice.
    if (!FBus.Started()) {
        for (const QString &dir : ADirs)
            FBus.AddLoader(dir);
        // During Start the bus's log is sent to the main log as warnings, so load problems are
        // visible. The previous handler is restored afterwards.
        auto previous = FBus.OnLog;
        FBus.OnLog = [this](const QString &line) { Log(line, true); };
        FBus.Start();
        FBus.OnLog = previous;
        for (const TrPluginFile &f : FBus.Files())
            if (f.bLoaded)
                Log(QStringLiteral("plug-in %1 %2 loaded").arg(f.sId, f.sVersion), false);
    }
    // Entries are added once. A later call with entries already made, or with no menu, adds
    // nothing.
    if (!APopup || !FEntries.isEmpty())
        return;
    const int count = static_cast<int>(FBus.Services(kPathDevPopupMenu).size());
    for (int i = 0; i < count; ++i) {
        TrServiceRef ref;
        TPluginParams result;
        if (!ServiceWithRoles(kPathDevPopupMenu, i, &ref, &result))
            continue;
        // The service's own name is used when its answer has no caption.
        const QString caption = result.Has(QStringLiteral("Caption")) ? result.ByName(QStringLiteral("Caption")) : ref.sName;
        QAction *entry = APopup->addAction(caption);
        entry->setObjectName(QStringLiteral("pmlvPlugin_%1").arg(i));
        // The service index travels with the entry; PluginPopupItemClick reads it back through
        // data().
        entry->setData(i);
        connect(entry, &QAction::triggered, this, [this, entry] { PluginPopupItemClick(entry); });
        FEntries << entry;
    }
}

void TPluginBridge::PluginToolButtonsBuild(QToolBar *ABar)
{
    if (!ABar)
        return;
    const int count = static_cast<int>(FBus.Services(kPathDevParamToolBar).size());
    for (int i = 0; i < count; ++i) {
        TrServiceRef ref;
        TPluginParams result;
        if (!ServiceWithRoles(kPathDevParamToolBar, i, &ref, &result))
            continue;
        const QString caption = result.Has(QStringLiteral("Caption")) ? result.ByName(QStringLiteral("Caption")) : ref.sName;
        const QString name = result.Has(QStringLiteral("Name")) ? result.ByName(QStringLiteral("Name")) : ref.sName;
        // Buttons are keyed by component name. A button that already exists is reused on later
        // reads, so each read only adds buttons for new names.
        QToolButton *b = FButtons.value(name);
        if (!b) {
            // One plug-in's bad name costs its button, not the read.
            if (!IsValidComponentName(name)) {
                // FBadNamesSaid makes each invalid name produce one warning in total, not one per
                // read.
                if (!FBadNamesSaid.contains(name)) {
                    FBadNamesSaid << name;
                    Log(QStringLiteral("plug-in %1: its tool-bar service %2 answers Name \"%3\", which is not a "
                                       "component name; no button for it")
                            .arg(ref.sPluginId.isEmpty() ? QStringLiteral("(built in)") : ref.sPluginId, ref.sName, name),
                        true);
                }
                continue;
            }
            // A 6-pixel spacer before each new button keeps it apart from its neighbour on the
            // bar.
            auto *spacer = new QWidget;
            spacer->setObjectName(QStringLiteral("spcPlugin_") + name);
            spacer->setFixedWidth(6);
            ABar->addWidget(spacer);
            b = new QToolButton;
            b->setObjectName(name);
            b->setText(caption);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            QFont f = b->font();
            f.setBold(true);
            b->setFont(f);
            b->setProperty(kIndexProperty, i);
            connect(b, &QToolButton::clicked, this, [this, b] { PluginToolButtonClick(b); });
            ABar->addWidget(b);
            FButtons.insert(name, b);
        }
        // If the minimum is below the text width plus 5, it becomes the text width plus 40. For
        // example, text 60 px wide with minimum 0 gives minimum 100, and a later read leaves 100
        // alone because it is not below 65.
        const int textWidth = QFontMetrics(b->font()).horizontalAdvance(b->text());
        if (b->minimumWidth() < textWidth + 5)
            b->setMinimumWidth(textWidth + 40);
    }
}

void TPluginBridge::ShowFor(const QString &AsPath, int AiIndex, TDevice *ADev, const TPluginParams &ASet)
{
    const QList<TrServiceRef> refs = FBus.Services(AsPath);
    if (AiIndex < 0 || AiIndex >= refs.size())
        return;
    IPluginService *s = FBus.ServiceById(refs.at(AiIndex).iId);
    IFormService *form = s ? s->QueryForm() : nullptr;
    if (!form)
        return;
    int id = -1;
    bool subscribedHere = false;
    // Only a ready form with a message role receives the details and a subscription; otherwise the
    // form is shown with id left at -1.
    if (form->IsReady() && s->QueryMessage()) {
        s->QueryMessage()->Execute(ASet, nullptr);
        id = FBus.NotifyIdByName(Dll2DevName(ADev->DsMac));
        // A NotifyId other than -1 means a form is already shown for this device. In that case
        // this call does not subscribe again, and it leaves the unsubscribing to the call that
        // did.
        if (ADev->NotifyId == -1) {
            FBus.Subscribe(id, this);
            subscribedHere = true;
        }
        ADev->NotifyId = id;
    }
    form->Show();
    if (!subscribedHere)
        return;
    // This runs after Show returns, so the subscription lasts exactly as long as Show runs.
    FBus.Unsubscribe(id, this);
    // The device may be gone by now (the list cleared, the transport switched
    // while the form was open): touch it only when the registry still has it.
    ISend *send = GetSend ? GetSend() : nullptr;
    if (send && send->GetDevices().Contains(ADev))
        ADev->NotifyId = -1;
}

void TPluginBridge::PluginPopupItemClick(QAction *Sender)
{
    // Nothing happens unless PopupDev is set and returns a device.
    TDevice *dev = PopupDev ? PopupDev() : nullptr;
    if (!dev || !Sender)
        return;
    TPluginParams set;
    set.Add(kParamMessage, kMsgSet);
    set.Add(QStringLiteral("IP"), dev->DsIp);
    set.Add(QStringLiteral("Name"), dev->DsName);
    set.Add(QStringLiteral("MAC"), dev->DsMac);
    set.Add(QStringLiteral("Ver"), dev->DsVer);
    set.Add(QStringLiteral("BindIP"), dev->BindIP());
    // The entry's data holds the service index given to it in PluginsLoad.
    ShowFor(kPathDevPopupMenu, Sender->data().toInt(), dev, set);
}

void TPluginBridge::PluginToolButtonClick(QToolButton *Sender)
{
    // The tool buttons act on the transceiver's current device and send it only the MAC.
    ISend *send = GetSend ? GetSend() : nullptr;
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (!dev || !Sender)
        return;
    TPluginParams set;
    set.Add(kParamMessage, kMsgSet);
    set.Add(QStringLiteral("MAC"), dev->DsMac);
    ShowFor(kPathDevParamToolBar, Sender->property(kIndexProperty).toInt(), dev, set);
}

void TPluginBridge::DoRcvStr(TDevice *ADev, const QString &AsStr)
{
    if (!ADev)
        return;
    TPluginParams p;
    p.Add(QStringLiteral("Text"), AsStr);
    // Every text is forwarded whether or not a plug-in is listening. The notification name is the
    // one Dev2DllName builds from the device's MAC.
    FBus.Send(FBus.NotifyIdByName(Dev2DllName(ADev->DsMac)), p);
}

void TPluginBridge::PluginNotify(int AId, const TPluginParams &AParams, bool &AFireNext)
{
    Q_UNUSED(AFireNext);
    const QString name = FBus.NotifyNameById(AId);
    // The prefix is what Dll2DevName gives for an empty MAC. A name counts only when it is that
    // prefix followed by exactly 12 characters, and those 12 characters are used as the MAC; any
    // other name gives an empty MAC.
    const QString prefix = Dll2DevName(QString());
    const QString mac = name.size() == prefix.size() + 12 && name.startsWith(prefix) ? name.mid(prefix.size()) : QString();
    ISend *send = GetSend ? GetSend() : nullptr;
    if (!send)
        return;
    // In serial mode the name is ignored and the transceiver's current device is used; otherwise
    // the device is looked up by the extracted MAC.
    TDevice *dev = (IsSerial && IsSerial()) ? send->GetCurrentDev() : send->GetDevices().GetDevByMac(mac);
    if (!dev)
        return;
    // The first value of the parameters is the kind and the second is the text. A kind other than
    // log or string is ignored.
    const QString kind = AParams.ValueAt(0), text = AParams.ValueAt(1);
    if (kind == kKindLog)
        Log(text, false);
    else if (kind == kKindStr)
        send->SendStrToDev(dev, text);
}
