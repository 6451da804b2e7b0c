// The window's side of the plug-in bus. With services registered by the test
// (the bridge over a recording transceiver): pop-up entries and tool-bar
// buttons from the get message, the set message and the "Dll2Dev/"
// subscription that lasts as long as the form is shown, "Log" and "Str" from
// a plug-in, and every received text forwarded as "<MAC>/Dev2Dll". Then the
// shipped Terminal plug-in in the window against a simulated module: opened
// from the device's pop-up, it shows the module's reply and sends what is
// typed into it.
#include "app/uDevList.h"
#include "app/uLogView.h"
#include "app/uMain.h"
#include "app/uPluginBridge.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "recordingtrx.h"
#include "simprocess.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace testsupport;

namespace {

// A plug-in's service as a test writes it: answers the get message with
// GetAnswer, records every request, runs OnShow inside Show().
struct TTestService : IPluginService, IFormService, IMessageEntry {
    // Leaving the answer empty makes the get message return no pairs, so the entry and button fall
    // back to the service's own name, as SvcBare shows; the form and message sides and readiness
    // all start switched on.
    explicit TTestService(QString n, TPluginParams answer = {}) : sName(std::move(n)), GetAnswer(std::move(answer)) {}
    QString Name() const override { return sName; }
    // Returning null when bForm is cleared lets a test present a service that has no form side at
    // all.
    IFormService *QueryForm() override { return bForm ? this : nullptr; }
    // With bMessage cleared the bridge gets no message entry, so such a service is never asked
    // anything and gets no entry or button (see SvcNoEntry).
    IMessageEntry *QueryMessage() override { return bMessage ? this : nullptr; }
    // A test clears bReady to check that the form is still shown but gets no set message and no
    // subscription.
    bool IsReady() override { return bReady; }
    void Show() override
    {
        // The counter goes up before OnShow runs, so a test can tell from iShown alone whether the
        // bridge reached Show at all.
        ++iShown;
        if (OnShow)
            OnShow();
    }
    // Every request is kept, in arrival order, so tests read the get message as the first entry
    // and the set message as the next.
    void Execute(const TPluginParams &ARequest, TPluginParams *AResult) override
    {
        Requests << ARequest;
        // Only the get message is answered, by copying GetAnswer pair by pair in its own order;
        // the set message and any other request leave the result untouched.
        if (AResult && ARequest.ByName(kParamMessage) == kMsgGet)
            for (int i = 0; i < GetAnswer.Count(); ++i)
                AResult->Add(GetAnswer.NameAt(i), GetAnswer.ValueAt(i));
    }

    QString sName;
    TPluginParams GetAnswer;
    // These three flags drive QueryForm, QueryMessage and IsReady above.
    bool bForm = true, bMessage = true, bReady = true;
    int iShown = 0;
    // Requests[0] is normally the get message from loading, Requests[1] the set message sent when
    // the form opens.
    QList<TPluginParams> Requests;
    // Runs inside Show, while the bridge is subscribed for the device, which is where tests probe
    // the subscription and send as a plug-in would.
    std::function<void()> OnShow;
};

struct TRecorder : INotifySubscriber {
    QList<TPluginParams> Got;
    // Keeps every notification's parameters in order and ignores the id and the flag.
    void Notify(int, const TPluginParams &AParams, bool &) override { Got << AParams; }
};

// Flattens parameters into "name=value" strings in their order, so a comparison also checks the
// order; a bare get message becomes {"@=GetMessage"}.
QStringList Pairs(const TPluginParams &p)
{
    QStringList l;
    for (int i = 0; i < p.Count(); ++i)
        l << p.NameAt(i) + QLatin1Char('=') + p.ValueAt(i);
    return l;
}

// The bridge with everything around it a test can look into.
struct TRig {
    // Members are built in declaration order: the bus exists before Bridge is given it, and Sink
    // before Log takes it; destruction runs the other way, so Bridge goes before Bus.
    TPluginBus Bus;
    TRecordingTrx Trx;
    std::shared_ptr<TRecordingSink> Sink = std::make_shared<TRecordingSink>();
    TRichEditCtrl Log{Sink, QString()};
    QMenu Menu;
    QToolBar Bar;
    TPluginBridge Bridge{Bus};
    // Read through Bridge.IsSerial on every call, so a test can switch it after construction.
    bool bSerial = false;
    // Null means no device is under the pop-up, in which case a pop-up entry must do nothing.
    TDevice *PopupDevice = nullptr;

    TRig()
    {
        // Each hook captures this and reads the rig's fields when called, so later changes to
        // bSerial or PopupDevice reach the bridge without rewiring.
        Bridge.GetSend = [this] { return static_cast<ISend *>(&Trx); };
        Bridge.IsSerial = [this] { return bSerial; };
        Bridge.PopupDev = [this] { return PopupDevice; };
        Bridge.SetMainLog(&Log);
        // Text the recording transceiver receives is handed to the bridge, which forwards it as
        // "<MAC>/Dev2Dll"; receivedTextReachesSubscribers depends on this link.
        Trx.RegisterOnRcvStr([this](TDevice *d, const QString &s) { Bridge.DoRcvStr(d, s); });
    }
    // Collects only body lines of the main log; heading lines such as the "Hint" head are left
    // out.
    QStringList Messages() const
    {
        QStringList l;
        for (const TrLogLine &line : Sink->Lines())
            if (!line.bHead)
                l << line.sText;
        return l;
    }
    // Counts tool-bar child widgets with that object name; adding the comparison adds 0 or 1, so a
    // result above 1 shows a duplicate.
    int Count(const QString &objectName) const
    {
        int n = 0;
        for (QObject *o : Bar.findChildren<QWidget *>())
            n += o->objectName() == objectName;
        return n;
    }
    // A plug-in's "Dll2Dev/<MAC>" message, as its form would send it.
    void PluginSends(const QString &mac, const QString &kind, const QString &text)
    {
        // Looks up the notify id of "Dll2Dev/<MAC>" and sends Kind and Text on it, the way a
        // plug-in's form addresses a device.
        Bus.Send(Bus.NotifyIdByName(Dll2DevName(mac)),
                 TPluginParams{{QStringLiteral("Kind"), kind}, {QStringLiteral("Text"), text}});
    }
};

} // namespace

// Each private slot below is run by QtTest as one test case.
class TestGuiPlugins : public QObject {
    Q_OBJECT
private slots:
    // Checks entries and buttons built from the get message: captions, names, spacers, repeated
    // builds.
    void entriesAndButtonsFromTheGetMessage();
    void invalidComponentNameSkipsOnlyThatButton();
    void popupOpensFormForItsDevice();
    void formNotReadyIsShownWithoutMessages();
    void toolButtonUsesCurrentDevice();
    void serialModuleHasEmptyMac();
    void deviceGoneWhileFormIsOpen();
    void receivedTextReachesSubscribers();
    void readmeExampleLoadsAndWorks();
    void uartFwUpServiceShowsManualUpgrade();
    void terminalPluginAgainstSimulatedModule();
};

void TestGuiPlugins::entriesAndButtonsFromTheGetMessage()
{
    TRig rig;
    // Caption without Name; both; neither; and one without a message entry.
    TTestService settings(QStringLiteral("SvcSettings"), {{QStringLiteral("Caption"), QStringLiteral("Settings")}});
    TTestService both(QStringLiteral("SvcBoth"), {{QStringLiteral("Caption"), QStringLiteral("Both ways")},
                                                  {QStringLiteral("Name"), QStringLiteral("btnBoth")}});
    TTestService bare(QStringLiteral("SvcBare"));
    TTestService noEntry(QStringLiteral("SvcNoEntry"), {{QStringLiteral("Caption"), QStringLiteral("Never")}});
    // Without a message entry this service must get no request and no entry, though it still holds
    // a place under each path.
    noEntry.bMessage = false;
    // Registration order fixes each service's place under a path: settings 0, noEntry 1, both 2,
    // bare 3.
    for (TTestService *s : {&settings, &noEntry, &both, &bare}) {
        rig.Bus.RegisterService(kPathDevPopupMenu, s);
        rig.Bus.RegisterService(kPathDevParamToolBar, s);
    }
    // No plug-in folders, so only the services already registered on the bus give entries.
    rig.Bridge.PluginsLoad({}, &rig.Menu);
    QStringList entries;
    for (QAction *a : rig.Menu.actions())
        entries << a->text();
    // Caption wins when given, otherwise the service name; the Name answer has no effect on the
    // menu text.
    QCOMPARE(entries, (QStringList{"Settings", "Both ways", "SvcBare"}));
    // Each entry remembers its service's place under the path.
    QCOMPARE(rig.Bridge.PopupEntries().at(1)->data().toInt(), 2);
    // The get message is sent alone, as the single pair "@=GetMessage".
    QCOMPARE(Pairs(settings.Requests.first()), QStringList{"@=GetMessage"});
    QVERIFY(noEntry.Requests.isEmpty());

    // Two reads in a row: one spacer and one button per service.
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    // Building twice must neither duplicate a button nor its spacer.
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    // A button's object name is the Name answer when given (btnBoth), otherwise the service name.
    for (const QString &name : {QStringLiteral("SvcSettings"), QStringLiteral("btnBoth"), QStringLiteral("SvcBare")}) {
        QCOMPARE(rig.Count(name), 1);
        QCOMPARE(rig.Count(QStringLiteral("spcPlugin_") + name), 1);
    }
    QCOMPARE(rig.Count(QStringLiteral("SvcNoEntry")), 0);
    QToolButton *b = rig.Bridge.ToolButton(QStringLiteral("SvcSettings"));
    QVERIFY(b);
    QCOMPARE(b->text(), QStringLiteral("Settings"));
    QVERIFY(b->font().bold());
    // The minimum width covers the bold caption plus at least 40 pixels.
    QVERIFY(b->minimumWidth() >= QFontMetrics(b->font()).horizontalAdvance(QStringLiteral("Settings")) + 40);
    // The spacer comes right before its button.
    const QList<QAction *> acts = rig.Bar.actions();
    // at is the index of the last action, so the last button is SvcBare's and the action just
    // before it must be its spacer.
    const int at = static_cast<int>(acts.indexOf(rig.Bar.actions().at(acts.size() - 1)));
    QCOMPARE(rig.Bar.widgetForAction(acts.at(at))->objectName(), QStringLiteral("SvcBare"));
    QCOMPARE(rig.Bar.widgetForAction(acts.at(at - 1))->objectName(), QStringLiteral("spcPlugin_SvcBare"));
    // Each spacer is 6 pixels wide.
    QCOMPARE(rig.Bar.widgetForAction(acts.at(at - 1))->width(), 6);

    // A later caption does not change an existing button.
    settings.GetAnswer = {{QStringLiteral("Caption"), QStringLiteral("Renamed")}};
    // Rebuilding with a new caption leaves the existing button as it was, so a build only adds
    // buttons that are missing.
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    QCOMPARE(b->text(), QStringLiteral("Settings"));
}

void TestGuiPlugins::invalidComponentNameSkipsOnlyThatButton()
{
    TRig rig;
    // "my button" contains a space, so it cannot be used as an object name.
    TTestService bad(QStringLiteral("SvcBad"), {{QStringLiteral("Name"), QStringLiteral("my button")}});
    TTestService good(QStringLiteral("SvcGood"));
    rig.Bus.RegisterService(kPathDevParamToolBar, &bad);
    rig.Bus.RegisterService(kPathDevParamToolBar, &good);
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    // Two builds but, as checked below, only one warning.
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    QVERIFY(rig.Bridge.ToolButton(QStringLiteral("SvcGood")));
    QVERIFY(!rig.Bridge.ToolButton(QStringLiteral("my button")));
    // Neither the button nor its spacer is made for the invalid name, while the valid service
    // still gets its button.
    QCOMPARE(rig.Count(QStringLiteral("spcPlugin_my button")), 0);
    // Said once, naming the service and its name answer.
    const QStringList warnings = rig.Messages().filter(QStringLiteral("not a component name"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("SvcBad")) && warnings.first().contains(QStringLiteral("\"my button\"")),
             qPrintable(warnings.first()));

    // Letters, digits and underscore pass, a leading digit does not; empty, hyphen, space and a
    // non-ASCII letter are all rejected.
    const std::pair<const char *, bool> names[] = {{"btnA", true}, {"_x9", true}, {"A_b_1", true}, {"9a", false},
                                                   {"", false},    {"a-b", false}, {"ä", false},  {"a b", false}};
    for (const auto &[name, valid] : names)
        QVERIFY2(IsValidComponentName(QString::fromUtf8(name)) == valid, name);
}

void TestGuiPlugins::popupOpensFormForItsDevice()
{
    TRig rig;
    // The second argument shows up as BindIP in the set message checked below.
    TDevice *dev = rig.Trx.AddTestDev(5, QStringLiteral("127.0.0.77"));
    TDevice *other = rig.Trx.AddTestDev(6);
    dev->DsName = QStringLiteral("Pump-7");
    dev->DsVer = QStringLiteral("V1.2.3");
    TTestService svc(QStringLiteral("SvcForm"));
    rig.Bus.RegisterService(kPathDevPopupMenu, &svc);
    rig.Bridge.PluginsLoad({}, &rig.Menu);
    rig.PopupDevice = dev;

    // The id exists before Show, so it can be compared with what the device listens on while the
    // form is open.
    const int dll2dev = rig.Bus.NotifyIdByName(Dll2DevName(dev->DsMac));
    // Start values no check expects, so the asserts fail if OnShow never runs.
    int notifyIdDuring = -2, subscribersDuring = -1;
    svc.OnShow = [&] {
        notifyIdDuring = dev->NotifyId;
        subscribersDuring = rig.Bus.SubscriberCount(dll2dev);
        // What a plug-in's window does meanwhile: send, log, and a kind the window ignores.
        rig.PluginSends(dev->DsMac, kKindStr, QStringLiteral("AT+VER\r\n"));
        rig.PluginSends(dev->DsMac, kKindLog, QStringLiteral("pump checked"));
        rig.PluginSends(dev->DsMac, QStringLiteral("Beep"), QStringLiteral("AT+Z\r\n"));
        // Another device's name reaches nobody: the window listens only to this one.
        rig.PluginSends(other->DsMac, kKindStr, QStringLiteral("AT+WRONG\r\n"));
    };
    // Triggers the pop-up entry for PopupDevice: set message, subscription, Show, then
    // unsubscription.
    rig.Bridge.PopupEntries().first()->trigger();

    QCOMPARE(svc.iShown, 1);
    // One get message from loading plus one set message from opening the form.
    QCOMPARE(svc.Requests.size(), 2);
    // The set message describes the pop-up device in this order: IP, Name, MAC, Ver, BindIP.
    QCOMPARE(Pairs(svc.Requests.at(1)), (QStringList{"@=SetMessage", "IP=" + dev->DsIp, "Name=Pump-7",
                                                     "MAC=" + dev->DsMac, "Ver=V1.2.3", "BindIP=127.0.0.77"}));
    // While shown, the device's NotifyId is the Dll2Dev id of its own MAC, with exactly one
    // subscriber.
    QCOMPARE(notifyIdDuring, dll2dev);
    QCOMPARE(subscribersDuring, 1);
    // Only the Str text for this device is sent; Log goes to the log, Beep is dropped and the
    // other device's text is never delivered.
    QCOMPARE(rig.Trx.SentTo(dev), QStringList{"AT+VER\r\n"});
    QVERIFY(rig.Trx.SentTo(other).isEmpty());
    // "Log" is a hint line of the main log, headed "Hint", not a warning.
    const QList<TrLogLine> lines = rig.Sink->Lines();
    const auto logged = std::find_if(lines.begin(), lines.end(),
                                     [](const TrLogLine &l) { return !l.bHead && l.sText == QLatin1String("pump checked"); });
    QVERIFY(logged != lines.end());
    // The log line must come right after a heading line that contains "Hint".
    QVERIFY(logged != lines.begin() && (logged - 1)->bHead && (logged - 1)->sText.contains(QStringLiteral("Hint")));
    QVERIFY(logged->Color != TLogColor::Red);
    // After Show: no longer listening.
    QCOMPARE(dev->NotifyId, -1);
    QCOMPARE(rig.Bus.SubscriberCount(dll2dev), 0);
    // After Show has returned the subscription is gone, so a late send must not reach the device
    // and the count stays at 1.
    rig.PluginSends(dev->DsMac, kKindStr, QStringLiteral("AT+LATE\r\n"));
    QCOMPARE(rig.Trx.SentTo(dev).size(), 1);

    // No device under the pop-up: nothing at all.
    rig.PopupDevice = nullptr;
    // With no device under the pop-up the entry does nothing, so Show is not called again.
    rig.Bridge.PopupEntries().first()->trigger();
    QCOMPARE(svc.iShown, 1);
}

void TestGuiPlugins::formNotReadyIsShownWithoutMessages()
{
    TRig rig;
    TDevice *dev = rig.Trx.AddTestDev(5);
    TTestService svc(QStringLiteral("SvcLazy"));
    svc.bReady = false;
    rig.Bus.RegisterService(kPathDevPopupMenu, &svc);
    rig.Bridge.PluginsLoad({}, &rig.Menu);
    rig.PopupDevice = dev;
    int subscribers = -1;
    // Measures the subscriber count for the device's Dll2Dev name while the form is shown.
    svc.OnShow = [&] { subscribers = rig.Bus.SubscriberCount(rig.Bus.NotifyIdByName(Dll2DevName(dev->DsMac))); };
    rig.Bridge.PopupEntries().first()->trigger();
    QCOMPARE(svc.iShown, 1);
    QCOMPARE(subscribers, 0);
    // Only the get message from loading; a form that is not ready gets no set message.
    QCOMPARE(svc.Requests.size(), 1); // the get message only
    QCOMPARE(dev->NotifyId, -1);
}

void TestGuiPlugins::toolButtonUsesCurrentDevice()
{
    TRig rig;
    TDevice *a = rig.Trx.AddTestDev(5);
    TDevice *b = rig.Trx.AddTestDev(6);
    TTestService svc(QStringLiteral("SvcTool"));
    rig.Bus.RegisterService(kPathDevParamToolBar, &svc);
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    // Set to a different device to prove the tool button ignores the pop-up.
    rig.PopupDevice = a; // the pop-up does not matter here
    rig.Trx.SetCurrentDev(b);
    svc.OnShow = [&] { rig.PluginSends(b->DsMac, kKindStr, QStringLiteral("AT+Z\r\n")); };
    rig.Bridge.ToolButton(QStringLiteral("SvcTool"))->click();
    // A tool button's set message carries only the MAC of the transceiver's current device.
    QCOMPARE(Pairs(svc.Requests.last()), (QStringList{"@=SetMessage", "MAC=" + b->DsMac}));
    QCOMPARE(rig.Trx.SentTo(b), QStringList{"AT+Z\r\n"});
    QVERIFY(rig.Trx.SentTo(a).isEmpty());

    // Without a current device the button does nothing.
    rig.Trx.SetCurrentDev(nullptr);
    rig.Bridge.ToolButton(QStringLiteral("SvcTool"))->click();
    QCOMPARE(svc.iShown, 1);
}

void TestGuiPlugins::serialModuleHasEmptyMac()
{
    TRig rig;
    rig.bSerial = true;
    // A device added straight to the list has an empty MAC, as a serial module does.
    TDevice *serial = rig.Trx.GetDevices().Add();
    rig.Trx.SetCurrentDev(serial);
    QVERIFY(serial->DsMac.isEmpty());
    TTestService svc(QStringLiteral("SvcSerial"));
    rig.Bus.RegisterService(kPathDevParamToolBar, &svc);
    rig.Bridge.PluginToolButtonsBuild(&rig.Bar);
    QString listenedTo;
    svc.OnShow = [&] {
        // The name the device listens on while shown; with an empty MAC it is just "Dll2Dev/".
        listenedTo = rig.Bus.NotifyNameById(serial->NotifyId);
        // An empty MAC addresses the serial module, and the text must reach it.
        rig.PluginSends(QString(), kKindStr, QStringLiteral("AT+VER\r\n"));
    };
    rig.Bridge.ToolButton(QStringLiteral("SvcSerial"))->click();
    QCOMPARE(listenedTo, QStringLiteral("Dll2Dev/"));
    QCOMPARE(rig.Trx.SentTo(serial), QStringList{"AT+VER\r\n"});
}

void TestGuiPlugins::deviceGoneWhileFormIsOpen()
{
    TRig rig;
    TDevice *dev = rig.Trx.AddTestDev(5);
    // Copied first, because the device is freed inside OnShow and dev must not be read after that.
    const QString mac = dev->DsMac;
    TTestService svc(QStringLiteral("SvcForm"));
    rig.Bus.RegisterService(kPathDevPopupMenu, &svc);
    rig.Bridge.PluginsLoad({}, &rig.Menu);
    rig.PopupDevice = dev;
    // "Clear List" while the form is open: the device is freed under it.
    svc.OnShow = [&] {
        // Clearing the list frees the device while its form is open.
        rig.Trx.GetDevices().Clear();
        rig.PluginSends(mac, kKindStr, QStringLiteral("AT+VER\r\n"));
    };
    rig.Bridge.PopupEntries().first()->trigger();
    // Nothing may be sent to the freed device, and the subscription must still be removed
    // afterwards.
    QVERIFY(rig.Trx.Sent.isEmpty());
    QCOMPARE(rig.Bus.SubscriberCount(rig.Bus.NotifyIdByName(Dll2DevName(mac))), 0);
}

void TestGuiPlugins::receivedTextReachesSubscribers()
{
    TRig rig;
    TDevice *dev = rig.Trx.AddTestDev(5);
    // A fixed MAC lets the subscription name be written literally.
    dev->DsMac = QStringLiteral("0A1B2C3D4E5F");
    TDevice *other = rig.Trx.AddTestDev(6);
    TRecorder watcher;
    // Subscribes before any text arrives so no notification is missed.
    rig.Bus.Subscribe(rig.Bus.NotifyIdByName(QStringLiteral("0A1B2C3D4E5F/Dev2Dll")), &watcher);
    // Received texts of both devices; only this one's reach its watcher, as
    // they came, before anything parses them.
    rig.Trx.PerformParseOrder(dev, QStringLiteral("+OK"));
    rig.Trx.PerformParseOrder(other, QStringLiteral("+OK=other"));
    rig.Trx.PerformParseOrder(dev, QStringLiteral("\r\n+ERR=-2\r\n"));
    // Two of the three texts belong to dev; each arrives unchanged, CR LF included, as the first
    // value.
    QCOMPARE(watcher.Got.size(), 2);
    QCOMPARE(watcher.Got.at(0).ValueAt(0), QStringLiteral("+OK"));
    QCOMPARE(watcher.Got.at(1).ValueAt(0), QStringLiteral("\r\n+ERR=-2\r\n"));
}

void TestGuiPlugins::readmeExampleLoadsAndWorks()
{
    QTemporaryDir dir;
    // Owner-only permissions on the folder and a read-and-execute-only library are the conditions
    // under which loading must still succeed.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The build supplies MIRDO_TESTPLUGIN_DIR as a string literal, joined to "/hello.so" at
    // compile time.
    QVERIFY(QFile::copy(QStringLiteral(MIRDO_TESTPLUGIN_DIR "/hello.so"), dir.filePath("hello.so")));
    QVERIFY(QFile::setPermissions(dir.filePath("hello.so"), QFile::ReadOwner | QFile::ExeOwner));
    TRig rig;
    TDevice *dev = rig.Trx.AddTestDev(5);
    rig.Bridge.PluginsLoad({dir.path()}, &rig.Menu);
    QCOMPARE(rig.Bridge.PopupEntries().size(), 1);
    QCOMPARE(rig.Bridge.PopupEntries().first()->text(), QStringLiteral("Say hello"));
    // Loading logs the plug-in's name and version.
    QVERIFY(rig.Messages().contains(QStringLiteral("plug-in hello 1.0.0 loaded")));
    rig.PopupDevice = dev;
    rig.Bridge.PopupEntries().first()->trigger();
    // The example plug-in sends AT+VER with CR LF to the pop-up device and logs "hello sent".
    QCOMPARE(rig.Trx.SentTo(dev), QStringList{"AT+VER\r\n"});
    QVERIFY(rig.Messages().contains(QStringLiteral("hello sent")));
    // Loading is once: a second call adds nothing.
    rig.Bridge.PluginsLoad({dir.path()}, &rig.Menu);
    // A second load with the same folder leaves the menu at its single entry.
    QCOMPARE(rig.Menu.actions().size(), 1);
}

void TestGuiPlugins::uartFwUpServiceShowsManualUpgrade()
{
    struct TCase {
        const char *name;
        bool fwUpEnable;
        bool service;
        bool visible;
    };
    // The manual upgrade action must show only when the option is on and a service is registered
    // at kPathUartFwUp.
    const TCase cases[] = {
        {"option and service", true, true, true},
        {"option, no service", true, false, false},
        {"service, option off", false, true, false},
    };
    for (const TCase &c : cases) {
        QTemporaryDir dir;
        // A copy of the build's database, so the inserts below leave the original untouched.
        QVERIFY(QFile::copy(BinDir() + "/data.db", dir.filePath("data.db")));
        TDmDatabase db(dir.filePath("data.db"));
        // UDP off by default, as the UsesUdp check below confirms.
        db.InsOptItem("default_use_udp", false, QString(), "bool");
        db.InsOptItem("eth_fw_up_enable", true, QString(), "bool");
        db.InsOptItem("fw_up_enable", c.fwUpEnable, QString(), "bool");
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
        env.FirewallQuery = [] { return QString(); };
        // Every transceiver the window asks for is a recording one, whatever the flag.
        env.MakeTrx = [](bool) -> std::unique_ptr<TTrx> { return std::make_unique<TRecordingTrx>(); };
        TfrmMain w(std::move(env));
        TTestService upgrade(QStringLiteral("SvcUartFwUp"));
        if (c.service)
            w.PluginBus()->RegisterService(kPathUartFwUp, &upgrade);
        w.SetCatalog(&db);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(!w.UsesUdp(), c.name);
        // The case name is the failure message.
        QVERIFY2(w.findChild<QAction *>("ActionFwUp")->isVisible() == c.visible, c.name);
    }
}

void TestGuiPlugins::terminalPluginAgainstSimulatedModule()
{
    // One free port serves both the simulator and the tool's search.
    const quint16 port = FreeUdpPort();
    // Module and tool sit on different loopback addresses, so the BindIP label can be told apart
    // from the module's IP.
    const QString modIp = LoopbackAddr(2), toolIp = LoopbackAddr(1);
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", modIp, "--port", QString::number(port), "--catalog", BinDir() + "/data.db"}),
             qPrintable(sim.Error()));

    QTemporaryDir dir;
    QVERIFY(QFile::copy(BinDir() + "/data.db", dir.filePath("data.db")));
    TDmDatabase db(dir.filePath("data.db"));
    db.InsOptItem("default_use_udp", true, QString(), "bool");
    // Resets the shared ini settings before pointing the search at the simulator's port.
    IniOpt() = TIniOpt(); // the default interval: see test_gui_e2e
    IniSearch() = TIniSearch();
    IniSearch().SearchPort = port;

    TMainEnv env;
    env.sSoftCfgFile = dir.filePath("SoftCfg.ini");
    env.FirewallQuery = [] { return QString(); };
    env.Ping = [](const QString &) { return true; };
    // The shipped plug-in from the build's own folder, as the program loads it.
    env.PluginDirs = [] { return QStringList{BinDir() + "/plugins"}; };
    env.MakeTrx = [toolIp](bool) -> std::unique_ptr<TTrx> {
        auto t = std::make_unique<TUdpTrx>();
        // The server sees toolIp as its only local address, so the search and the BindIP value use
        // it.
        t->UdpSvr()->LocalIpList = [toolIp](QStringList &l) {
            l = QStringList{toolIp};
            return 1;
        };
        return t;
    };
    TfrmMain w(std::move(env));
    w.SetCatalog(&db);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Loaded at show: its pop-up entry is there, after the built-in ones.
    QCOMPARE(w.Plugins()->PopupEntries().size(), 1);
    QAction *entry = w.Plugins()->PopupEntries().first();
    QCOMPARE(entry->text(), QStringLiteral("Terminal"));
    // The plug-in entry is the last action of the device list's pop-up menu, after the built-in
    // ones.
    QCOMPARE(w.DevList()->PopupMenu()->actions().last(), entry);

    w.findChild<QAction *>("ActionSearch")->trigger();
    // Waits up to five seconds for the search to find the simulated module.
    QTRY_COMPARE_WITH_TIMEOUT(w.ActiveSend()->GetDevices().Count(), 1, 5000);
    TDevice *dev = w.ActiveSend()->GetDevices().GetItem(0);
    TDevList *list = w.DevList();
    QTRY_VERIFY_WITH_TIMEOUT(list->LvItemByDev(dev), 5000);
    auto *view = list->findChild<QTreeView *>();
    QVERIFY(view);
    // Retried until the device's row can be opened at its visual centre, which also sets PopupDev.
    QTRY_VERIFY_WITH_TIMEOUT(list->PopupAt(view->visualRect(list->ViewIndexOf(dev)).center()), 5000);
    QCOMPARE(list->PopupDev(), dev);

    // The dialog is modal: the test works in it from inside its own event loop.
    QString ip, mac, ver, bindIp, received;
    bool replySeen = false;
    // A zero-time timer fires inside the modal dialog's own event loop, after entry->trigger()
    // below has opened it.
    QTimer::singleShot(0, this, [&] {
        auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // Any other modal dialog is rejected so trigger returns; the values stay empty and the
        // checks after it fail.
        if (!dlg || dlg->objectName() != QLatin1String("frmTerminal")) {
            if (dlg)
                dlg->reject();
            return;
        }
        ip = dlg->findChild<QLabel *>("ipLabel")->text();
        mac = dlg->findChild<QLabel *>("macLabel")->text();
        ver = dlg->findChild<QLabel *>("verLabel")->text();
        bindIp = dlg->findChild<QLabel *>("bindIpLabel")->text();
        auto *edit = dlg->findChild<QLineEdit *>("commandEdit");
        auto *view = dlg->findChild<QPlainTextEdit *>("receivedView");
        QTest::keyClicks(edit, QStringLiteral("AT+VER"));
        dlg->findChild<QPushButton *>("sendButton")->click();
        // Processes events until the reply with "+OK=" appears or five seconds pass.
        replySeen = QTest::qWaitFor([&] { return view->toPlainText().contains(QStringLiteral("+OK=")); }, 5000);
        received = view->toPlainText();
        if (!qEnvironmentVariableIsEmpty("MIRDO_SCREENSHOT_DIR"))
            dlg->grab().save(qEnvironmentVariable("MIRDO_SCREENSHOT_DIR") + "/plugin-terminal.png");
        // Closing the dialog ends its loop so trigger returns and the checks run.
        dlg->accept();
    });
    entry->trigger();

    QCOMPARE(ip, dev->DsIp);
    QCOMPARE(mac, dev->DsMac);
    QCOMPARE(ver, dev->DsVer);
    QCOMPARE(bindIp, toolIp);
    QVERIFY2(replySeen, qPrintable(received));
    QVERIFY2(received.contains(QStringLiteral("+OK=") + dev->DsVer), qPrintable(received));
    // The module received exactly the typed command with CR LF, from the tool.
    const QRegularExpression got(QStringLiteral("<- %1:\\d+ AT\\+VER\\\\r\\\\n$").arg(QRegularExpression::escape(toolIp)),
                                 QRegularExpression::MultilineOption);
    // Retried, since the simulator's log may lag behind the reply.
    QTRY_VERIFY2_WITH_TIMEOUT(got.match(sim.Log()).hasMatch(), qPrintable(sim.Log()), 5000);
    // The plug-in's "Log" line is in the main log, and the window no longer listens.
    const QString log = w.LogView()->Model()->PlainText();
    // The plug-in's Log line names the command and the device's MAC.
    QVERIFY2(log.contains(QStringLiteral("Terminal: AT+VER sent to ") + dev->DsMac), qPrintable(log));
    // Once the dialog is closed the device no longer listens on its Dll2Dev name.
    QCOMPARE(dev->NotifyId, -1);

    // A read builds the plug-in's tool-bar button, once however often.
    list->OnDevParamsQuery(dev);
    // A second read must not add a second btnPluginTerminal button.
    list->OnDevParamsQuery(dev);
    QCOMPARE(w.findChildren<QToolButton *>("btnPluginTerminal").size(), 1);
    if (!qEnvironmentVariableIsEmpty("MIRDO_SCREENSHOT_DIR")) {
        // Selected, so that the perform tool bar with the plug-in's button shows.
        QTRY_VERIFY_WITH_TIMEOUT((list->SetItemChecked(list->LvItemByDev(dev), true), dev->DbChecked), 5000);
        w.setWindowState(Qt::WindowNoState);
        w.resize(1280, 800);
        QTest::qWait(200);
        w.grab().save(qEnvironmentVariable("MIRDO_SCREENSHOT_DIR") + "/plugin-toolbar.png");
    }
}

// QTEST_MAIN makes main; the moc include is needed because the Q_OBJECT class is declared in this
// source file.
QTEST_MAIN(TestGuiPlugins)
#include "test_gui_plugins.moc"
