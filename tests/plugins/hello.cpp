// The minimal plug-in of README.md, word for word: the example must build and work.
#include "uPluginApi.h"

class THello : public QObject, public IMirdoPlugin,
               public IPluginService, public IFormService, public IMessageEntry {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "hello.json")
    Q_INTERFACES(IMirdoPlugin)
public:
    // The bus is kept for Show and IsReady; the service is registered under the pop-up menu path.
    void Start(IPluginBus *ABus) override { FBus = ABus; ABus->RegisterService(kPathDevPopupMenu, this); }
    void Stop(IPluginBus *) override { FBus = nullptr; }
    QString Name() const override { return QStringLiteral("Hello"); }
    IFormService *QueryForm() override { return this; }
    IMessageEntry *QueryMessage() override { return this; }
    // Ready only between Start and Stop, while a bus is held.
    bool IsReady() override { return FBus; }
    void Execute(const TPluginParams &ARequest, TPluginParams *AResult) override
    {
        // A get fills the caption only when a result list was passed; a set stores the MAC that
        // Show targets.
        if (ARequest.ByName(kParamMessage) == kMsgGet && AResult)
            AResult->Add(QStringLiteral("Caption"), QStringLiteral("Say hello"));
        else if (ARequest.ByName(kParamMessage) == kMsgSet)
            FsMac = ARequest.ByName(QStringLiteral("MAC"));
    }
    void Show() override
    {
        // The id comes from the MAC of the last set message; the command with its CR LF goes
        // first, then the log line, to that same id.
        const int id = FBus->NotifyIdByName(Dll2DevName(FsMac));
        FBus->Send(id, {{QStringLiteral("Kind"), kKindStr}, {QStringLiteral("Text"), QStringLiteral("AT+VER\r\n")}});
        FBus->Send(id, {{QStringLiteral("Kind"), kKindLog}, {QStringLiteral("Text"), QStringLiteral("hello sent")}});
    }

private:
    IPluginBus *FBus = nullptr;
    QString FsMac;
};
#include "hello.moc"
