#pragma once
// Everything a MIRDO plug-in is written against: this one header and Qt Core.
//
// A plug-in is a shared library (.so) made with Qt's plug-in machinery: one
// QObject class that implements IMirdoPlugin, declared with
//   Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "myplugin.json")
//   Q_INTERFACES(IMirdoPlugin)
// The JSON file must hold "Id", "Version", "ApiVersion" (this header's
// kMirdoPluginApiVersion) and "Description". The program calls Start() once,
// when its plug-in bus starts; there the plug-in registers its services under
// the paths below. Everything afterwards is messages: parameter lists handed
// to a service's message entry, and named notifications on the bus.
//
// Nothing in here needs to be linked: every class is either an interface the
// program implements (IPluginBus) or one the plug-in implements, and
// TPluginParams is written out in this header.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QtPlugin>
#include <initializer_list>

// The version of this interface. A change that breaks plug-ins built against
// an older header raises it, and with it the IID's last part.
inline constexpr int kMirdoPluginApiVersion = 1;
#define MIRDO_PLUGIN_IID "test.zerva.mirdo.Plugin/1"

// Where services are registered. A service at the popup path gets an entry
// in the device list's pop-up menu; one at the tool-bar path a button on the
// parameter tool bar; any service at the upgrade path makes the window offer
// its manual firmware upgrade in serial mode.
inline const QString kPathDevPopupMenu = QStringLiteral("/Services/Form/DevPopupMenu");
inline const QString kPathDevParamToolBar = QStringLiteral("/Services/Form/DevParamToolBar");
inline const QString kPathUartFwUp = QStringLiteral("/Services/Forms/Uart/FwUp");

// Message and parameter names. A request carries "@" with the message name.
// "GetMessage" asks for "Caption" (the entry's or button's text) and "Name"
// (the button's component name: a letter or '_', then letters, digits, '_').
// "SetMessage" tells the service which device it is about to show: "IP",
// "Name", "MAC", "Ver" and "BindIP" from the pop-up menu, only "MAC" from the
// tool-bar button.
inline const QString kParamMessage = QStringLiteral("@");
inline const QString kMsgGet = QStringLiteral("GetMessage");
inline const QString kMsgSet = QStringLiteral("SetMessage");

// Notification names. "<MAC>/Dev2Dll": the window sends every text the device
// sends (parameter 0). "Dll2Dev/<MAC>": a plug-in sends parameter 0 "Log"
// (parameter 1 becomes a line in the main log) or "Str" (parameter 1 goes
// unchanged to the device). The window listens to "Dll2Dev/<MAC>" only while
// the plug-in's Show() runs for that device. A module on the serial port has
// an empty MAC: its names are "/Dev2Dll" and "Dll2Dev/".
inline QString Dev2DllName(const QString &AsMac) { return AsMac + QStringLiteral("/Dev2Dll"); }
inline QString Dll2DevName(const QString &AsMac) { return QStringLiteral("Dll2Dev/") + AsMac; }
inline const QString kKindLog = QStringLiteral("Log");
inline const QString kKindStr = QStringLiteral("Str");

// An ordered list of named texts: a message, a result, a notification's
// parameters (read by position).
class TPluginParams {
public:
    TPluginParams() = default;
    TPluginParams(std::initializer_list<QPair<QString, QString>> AItems) : FItems(AItems) {}

    void Add(const QString &AsName, const QString &AsValue) { FItems.append({AsName, AsValue}); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // By position; empty out of range.
    QString NameAt(int AiIndex) const { return InRange(AiIndex) ? FItems.at(AiIndex).first : QString(); }
    QString ValueAt(int AiIndex) const { return InRange(AiIndex) ? FItems.at(AiIndex).second : QString(); }
    // By name, the first with that name; empty when there is none.
    bool Has(const QString &AsName) const { return IndexOf(AsName) >= 0; }
    QString ByName(const QString &AsName) const { return ValueAt(IndexOf(AsName)); }
    void Clear() { FItems.clear(); }

private:
    bool InRange(int AiIndex) const { return AiIndex >= 0 && AiIndex < FItems.size(); }
    int IndexOf(const QString &AsName) const
    {
        for (int i = 0; i < FItems.size(); ++i)
            if (FItems.at(i).first == AsName)
                return i;
        return -1;
    }
    QList<QPair<QString, QString>> FItems;
};

// A service's form: asked whether it is ready, then shown. Show() may keep a
// modal window open; the bus works meanwhile.
class IFormService {
public:
    virtual bool IsReady() = 0;
    virtual void Show() = 0;

protected:
    ~IFormService() = default;
};

// A service's message entry: a request and, for "GetMessage", a result list
// to fill (null when no answer is wanted).
class IMessageEntry {
public:
    virtual void Execute(const TPluginParams &ARequest, TPluginParams *AResult) = 0;

protected:
    ~IMessageEntry() = default;
};

// One service. The plug-in owns it and keeps it alive as long as the plug-in
// is started. The program asks for the two roles; a service without both is
// passed over.
class IPluginService {
public:
    virtual QString Name() const = 0;
    virtual IFormService *QueryForm() { return nullptr; }
    virtual IMessageEntry *QueryMessage() { return nullptr; }

protected:
    ~IPluginService() = default;
};

// Receives the notifications it subscribed to, synchronously, in the order of
// subscription. Clearing AbFireNext stops delivery to later subscribers.
class INotifySubscriber {
public:
    virtual void Notify(int AId, const TPluginParams &AParams, bool &AbFireNext) = 0;

protected:
    ~INotifySubscriber() = default;
};

// The program's bus as a plug-in sees it.
class IPluginBus {
public:
    // Adds a service under a path; the bus keeps a reference, not ownership.
    virtual void RegisterService(const QString &AsPath, IPluginService *AService) = 0;
    // A notification's id by name (made on first use, then always the same),
    // and the name of an id (empty for an unknown id).
    virtual int NotifyIdByName(const QString &AsName) = 0;
    virtual QString NotifyNameById(int AId) const = 0;
    virtual void Subscribe(int AId, INotifySubscriber *ASubscriber) = 0;
    virtual void Unsubscribe(int AId, INotifySubscriber *ASubscriber) = 0;
    // Delivers to every subscriber of AId before it returns.
    virtual void Send(int AId, const TPluginParams &AParams) = 0;

protected:
    ~IPluginBus() = default;
};

// The plug-in itself: the one QObject of the library.
class IMirdoPlugin {
public:
    virtual ~IMirdoPlugin() = default;
    // The bus starts: register services (and keep ABus for notifications).
    virtual void Start(IPluginBus *ABus) = 0;
    // The bus goes away: drop subscriptions and the reference to ABus. A
    // plug-in stays loaded and may be started again on another bus.
    virtual void Stop(IPluginBus *ABus) = 0;
};

Q_DECLARE_INTERFACE(IMirdoPlugin, MIRDO_PLUGIN_IID)
