// The plug-in bus and the loader: notifications by name with synchronous
// delivery, the service tree, and which libraries are loaded and which are
// refused (with the reason), using small test plug-ins copied into temporary
// folders; and `mirdo-cli plugins`, which reports the same.
#include "platform/paths.h"
#include "plugins/uPluginBus.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// Builds the path of a test plug-in from the build-time folder macro. The name is given without
// extension, so TestPlugin("tp_good") names tp_good.so in that folder.
QString TestPlugin(const QString &name)
{
    return QStringLiteral(MIRDO_TESTPLUGIN_DIR "/") + name + QStringLiteral(".so");
}

// Records what it is sent; optionally runs something inside delivery.
struct TRecorder : INotifySubscriber {
    // One entry per notification, formatted "id:first value". For example, id 3 with Text=+OK
    // gives "3:+OK".
    QStringList Got;
    // Runs inside Notify. Tests use it to clear the fire-next flag or change subscriptions while a
    // send is in progress.
    std::function<void(bool &)> During;
    QString sTag;
    // A list shared between several recorders records the order in which they were called. When
    // null, nothing is recorded.
    QStringList *Order = nullptr;
    void Notify(int AId, const TPluginParams &AParams, bool &AbFireNext) override
    {
        Got << QStringLiteral("%1:%2").arg(AId).arg(AParams.ValueAt(0));
        if (Order)
            *Order << sTag;
        if (During)
            During(AbFireNext);
    }
};

// A minimal service whose only behaviour is reporting the name it was built with, so registrations
// can be told apart.
struct TNamedService : IPluginService {
    explicit TNamedService(QString n) : sName(std::move(n)) {}
    QString Name() const override { return sName; }
    QString sName;
};

// Returns the service names under a path, in the order the bus returns them.
QStringList ServiceNames(const TPluginBus &bus, const QString &path)
{
    QStringList names;
    for (const TrServiceRef &r : bus.Services(path))
        names << r.sName;
    return names;
}

} // namespace

class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    void notificationIdsByName();
    void sendDeliversSynchronouslyInOrder();
    void subscribersChangingDuringDelivery();
    void serviceTreeByPath();
    void loaderDecides_data();
    void loaderDecides();
    void worldWritableFolderIsNotUsed();
    void relativeFolderIsRefused();
    void sameIdTwiceLoadsTheFirst();
    void workingDirectoryIsNeverSearched();
    void cliListsLoadedAndRefused();
};

// Ids are handed out per name. The same name gives the same id again and two names give different
// ids. Ids that were never handed out, such as 0 on a fresh bus or -1, have no name.
void TestPlugins::notificationIdsByName()
{
    TPluginBus bus;
    QCOMPARE(bus.NotifyNameById(0), QString());
    const int a = bus.NotifyIdByName(QStringLiteral("0A1B2C3D4E5F/Dev2Dll"));
    const int b = bus.NotifyIdByName(QStringLiteral("Dll2Dev/0A1B2C3D4E5F"));
    QVERIFY(a != b);
    QCOMPARE(bus.NotifyIdByName(QStringLiteral("0A1B2C3D4E5F/Dev2Dll")), a);
    QCOMPARE(bus.NotifyNameById(b), QStringLiteral("Dll2Dev/0A1B2C3D4E5F"));
    QCOMPARE(bus.NotifyNameById(-1), QString());
    // The names the window and plug-ins use, also for the serial module's empty MAC.
    QCOMPARE(Dev2DllName(QStringLiteral("0A1B2C3D4E5F")), QStringLiteral("0A1B2C3D4E5F/Dev2Dll"));
    QCOMPARE(Dll2DevName(QString()), QStringLiteral("Dll2Dev/"));
}

void TestPlugins::sendDeliversSynchronouslyInOrder()
{
    TPluginBus bus;
    const int id = bus.NotifyIdByName(QStringLiteral("X"));
    // A second name, used below to show that a send to one id reaches no subscriber of another.
    const int other = bus.NotifyIdByName(QStringLiteral("Y"));
    QStringList order;
    TRecorder first, second;
    first.sTag = QStringLiteral("first");
    second.sTag = QStringLiteral("second");
    first.Order = second.Order = &order;
    bus.Subscribe(id, &first);
    bus.Subscribe(id, &second);
    bus.Subscribe(id, &first); // once is enough
    // The second subscription of first was ignored, so the count is 2 and first hears each send
    // once.
    QCOMPARE(bus.SubscriberCount(id), 2);

    // A single name/value pair. ValueAt(0) is its value, "+OK", which is what the recorders log.
    bus.Send(id, TPluginParams{{QStringLiteral("Text"), QStringLiteral("+OK")}});
    // Delivered before Send returned, in subscription order, once each.
    QCOMPARE(order, (QStringList{"first", "second"}));
    QCOMPARE(first.Got, QStringList{QStringLiteral("%1:+OK").arg(id)});

    bus.Send(other, TPluginParams{{QStringLiteral("Text"), QStringLiteral("nobody")}});
    // 12345 was never handed out. Like Y, which has no subscribers, it calls nobody, so order
    // stays at two entries.
    bus.Send(12345, {});
    QCOMPARE(order.size(), 2);

    // A subscriber that clears AbFireNext keeps the later ones from hearing it.
    first.During = [](bool &next) { next = false; };
    bus.Send(id, {});
    // first still ran, making three entries. Because it cleared the flag, second's count stays at
    // one.
    QCOMPARE(order.size(), 3);
    QCOMPARE(second.Got.size(), 1);

    bus.Unsubscribe(id, &first);
    bus.Send(id, {});
    QCOMPARE(order.last(), QStringLiteral("second"));
    // first's two entries come from the earlier sends to id. The send after Unsubscribe reached
    // only second.
    QCOMPARE(first.Got.size(), 2);
    // Subscribing to an id the bus never gave does nothing.
    bus.Subscribe(99, &first);
    QCOMPARE(bus.SubscriberCount(99), 0);
}

void TestPlugins::subscribersChangingDuringDelivery()
{
    TPluginBus bus;
    const int id = bus.NotifyIdByName(QStringLiteral("X"));
    TRecorder a, b, late;
    // a takes b off the list while it is notified: b is not called, and the
    // newcomer subscribed meanwhile waits for the next send.
    a.During = [&](bool &) {
        bus.Unsubscribe(id, &b);
        bus.Subscribe(id, &late);
    };
    bus.Subscribe(id, &a);
    bus.Subscribe(id, &b);
    bus.Send(id, {});
    QCOMPARE(a.Got.size(), 1);
    QCOMPARE(b.Got.size(), 0);
    QCOMPARE(late.Got.size(), 0);
    bus.Send(id, {});
    // late was subscribed during the first send and hears only the second.
    QCOMPARE(late.Got.size(), 1);

    // One going away leaves every list it was on.
    const int other = bus.NotifyIdByName(QString());
    bus.Subscribe(other, &late);
    // UnsubscribeAll removes late from both ids. The 1 left on id is a, since b was taken off
    // during the first send.
    bus.UnsubscribeAll(&late);
    QCOMPARE(bus.SubscriberCount(id), 1);
    QCOMPARE(bus.SubscriberCount(other), 0);
    bus.Send(id, {});
    bus.Send(other, {});
    QCOMPARE(late.Got.size(), 1);
}

void TestPlugins::serviceTreeByPath()
{
    TPluginBus bus;
    TNamedService s1(QStringLiteral("One")), s2(QStringLiteral("Two")), s3(QStringLiteral("Three"));
    bus.RegisterService(kPathDevPopupMenu, &s1);
    bus.RegisterService(kPathDevParamToolBar, &s2);
    bus.RegisterService(kPathDevPopupMenu, &s3);
    // A null service is not registered, so the popup path lists only One and Three, in
    // registration order.
    bus.RegisterService(kPathDevPopupMenu, nullptr);
    QCOMPARE(ServiceNames(bus, kPathDevPopupMenu), (QStringList{"One", "Three"}));
    QCOMPARE(ServiceNames(bus, kPathDevParamToolBar), QStringList{"Two"});
    QVERIFY(!bus.HasServices(kPathUartFwUp));
    const QList<TrServiceRef> popup = bus.Services(kPathDevPopupMenu);
    // The id in a service reference leads back to the very object registered. Out-of-range ids,
    // low or high, give null.
    QCOMPARE(bus.ServiceById(popup.at(1).iId), &s3);
    QCOMPARE(bus.ServiceById(-1), nullptr);
    QCOMPARE(bus.ServiceById(1000), nullptr);
    // Registered by the program itself, not by a plug-in.
    QCOMPARE(popup.at(0).sPluginId, QString());
}

void TestPlugins::loaderDecides_data()
{
    QTest::addColumn<QString>("source");   // test plug-in, or "" for a text file
    QTest::addColumn<QString>("fileName"); // its name in the folder
    QTest::addColumn<int>("mode");         // permissions (octal), 0: as built
    QTest::addColumn<QString>("why");      // part of the refusal, "" when loaded
    QTest::addColumn<QString>("service");  // what a loaded one registers

    // Mode 0 means the else branch below, which sets 0755: owner rwx, group and others r-x.
    QTest::newRow("good") << "tp_good" << "good.so" << 0 << "" << "TpGood";
    // 0500 leaves only owner read and execute. A file without write bits still loads.
    QTest::newRow("good, read-only") << "tp_good" << "good.so" << 0500 << "" << "TpGood";
    // The refusal shows the mode in octal. The others-write bit is enough to refuse the file.
    QTest::newRow("world-writable") << "tp_good" << "good.so" << 0757 << "group- or world-writable (mode 0757)" << "";
    QTest::newRow("group-writable") << "tp_good" << "good.so" << 0775 << "group- or world-writable (mode 0775)" << "";
    QTest::newRow("another program's IID") << "tp_wrongiid" << "x.so" << 0
                                           << "IID org.example.OtherProgram.Plugin/1, this program speaks "
                                              MIRDO_PLUGIN_IID << "";
    QTest::newRow("API version 2") << "tp_wrongapi" << "x.so" << 0 << "API version 2, this program speaks 1" << "";
    QTest::newRow("no metadata") << "tp_nometa" << "x.so" << 0 << "no metadata" << "";
    QTest::newRow("metadata without Id") << "tp_noid" << "x.so" << 0 << "metadata without Id" << "";
    // A text file with a .so name is refused because it is not a plug-in, not because of its name.
    QTest::newRow("not a library") << "" << "notes.so" << 0 << "not a Qt plug-in" << "";
}

void TestPlugins::loaderDecides()
{
    QFETCH(QString, source);
    QFETCH(QString, fileName);
    QFETCH(int, mode);
    QFETCH(QString, why);
    QFETCH(QString, service);

    QTemporaryDir dir;
    // The folder is set to 0700 so that it passes the folder check that
    // worldWritableFolderIsNotUsed exercises. Only the file's own mode varies by row.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString file = dir.filePath(fileName);
    if (source.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some text\n");
    } else {
        QVERIFY(QFile::copy(TestPlugin(source), file));
    }
    // Not .so: never looked at, whatever it holds.
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), dir.filePath(QStringLiteral("other.so.bak"))));
    if (mode) {
        QFile::Permissions p;
        // Maps each octal bit to its QFile permission. For example, 0757 turns on all owner bits,
        // group read and execute, and all other bits.
        const std::pair<int, QFile::Permission> bits[] = {
            {0400, QFile::ReadOwner}, {0200, QFile::WriteOwner}, {0100, QFile::ExeOwner},
            {040, QFile::ReadGroup},  {020, QFile::WriteGroup},  {010, QFile::ExeGroup},
            {04, QFile::ReadOther},   {02, QFile::WriteOther},   {01, QFile::ExeOther}};
        for (const auto &[bit, perm] : bits)
            if (mode & bit)
                p |= perm;
        QVERIFY(QFile::setPermissions(file, p));
    } else {
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }

    TPluginBus bus;
    QStringList logged;
    // Loading logs nothing. Each refusal logs exactly one line naming the file and the same reason
    // as sWhy.
    bus.OnLog = [&](const QString &l) { logged << l; };
    bus.AddLoader(dir.path());
    bus.Start();
    // Only the row's file is listed. This confirms that the .bak copy was skipped even though it
    // holds a good plug-in.
    QCOMPARE(bus.Files().size(), 1);
    const TrPluginFile &f = bus.Files().first();
    QCOMPARE(f.sFile, file);
    if (why.isEmpty()) {
        // If the file was unexpectedly refused, sWhy is printed as the failure message.
        QVERIFY2(f.bLoaded, qPrintable(f.sWhy));
        QCOMPARE(ServiceNames(bus, kPathDevPopupMenu), QStringList{service});
        // Each service a plug-in registered is recorded against its file as "path: name".
        QCOMPARE(f.Services, QStringList{kPathDevPopupMenu + QStringLiteral(": ") + service});
        // The Id comes from the plug-in itself, not from the file name good.so, and it is stamped
        // on the services the plug-in registers.
        QCOMPARE(f.sId, QStringLiteral("tp-good"));
        QCOMPARE(bus.Services(kPathDevPopupMenu).first().sPluginId, QStringLiteral("tp-good"));
        QVERIFY(logged.isEmpty());
    } else {
        QVERIFY(!f.bLoaded);
        // contains is used because the full reason may add more text than the table's fragment,
        // such as the expected IID in the wrong-IID row.
        QVERIFY2(f.sWhy.contains(why), qPrintable(f.sWhy));
        // Refused means not run: nothing was registered.
        QVERIFY(bus.Services(kPathDevPopupMenu).isEmpty());
        QCOMPARE(logged, QStringList{QStringLiteral("plug-in %1 refused: %2").arg(file, f.sWhy)});
    }
    // Start is once.
    bus.Start();
    QCOMPARE(bus.Files().size(), 1);
}

// The plug-in itself is 0500, but the folder is 0707. The whole folder is skipped: no file is
// listed, one refusal is recorded with the folder's mode, and one line is logged.
void TestPlugins::worldWritableFolderIsNotUsed()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), dir.filePath(QStringLiteral("good.so"))));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("good.so")), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::WriteOther | QFile::ExeOther));
    TPluginBus bus;
    QStringList logged;
    bus.OnLog = [&](const QString &l) { logged << l; };
    bus.AddLoader(dir.path());
    bus.Start();
    QVERIFY(bus.Files().isEmpty());
    QVERIFY(bus.Services(kPathDevPopupMenu).isEmpty());
    QCOMPARE(bus.RefusedDirs().size(), 1);
    QVERIFY2(bus.RefusedDirs().first().contains(QStringLiteral("world-writable (mode 0707)")),
             qPrintable(bus.RefusedDirs().first()));
    QCOMPARE(logged.size(), 1);
}

// A relative folder is refused by its text as given, before anything in it is looked at, even
// though "." holds a good plug-in.
void TestPlugins::relativeFolderIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), dir.filePath(QStringLiteral("good.so"))));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    TPluginBus bus;
    bus.AddLoader(QStringLiteral("."));
    bus.Start();
    // The original working directory is restored before the checks, so the following tests run
    // where they started.
    QDir::setCurrent(before);
    QVERIFY(bus.Files().isEmpty());
    QVERIFY(bus.Services(kPathDevPopupMenu).isEmpty());
    QCOMPARE(bus.RefusedDirs(), QStringList{QStringLiteral("folder . is not an absolute path")});
}

// Two copies of the same plug-in in two folders. The folder added first wins, and the second copy
// is refused with a reason naming the file that was loaded.
void TestPlugins::sameIdTwiceLoadsTheFirst()
{
    QTemporaryDir a, b;
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), a.filePath(QStringLiteral("good.so"))));
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), b.filePath(QStringLiteral("copy.so"))));
    for (const QString &f : {a.filePath(QStringLiteral("good.so")), b.filePath(QStringLiteral("copy.so"))})
        QVERIFY(QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner));
    TPluginBus bus;
    bus.AddLoader(a.path());
    bus.AddLoader(b.path());
    bus.Start();
    QCOMPARE(bus.Files().size(), 2);
    QVERIFY(bus.Files().at(0).bLoaded);
    QVERIFY(!bus.Files().at(1).bLoaded);
    QCOMPARE(bus.Files().at(1).sWhy,
             QStringLiteral("Id tp-good is loaded already from %1").arg(a.filePath(QStringLiteral("good.so"))));
    // Only one TpGood service exists, so the refused copy ran nothing.
    QCOMPARE(ServiceNames(bus, kPathDevPopupMenu), QStringList{"TpGood"});
}

void TestPlugins::workingDirectoryIsNeverSearched()
{
    // A good plug-in in the working directory and in its plugins/ folder: the
    // program's own folders are what counts, wherever it is started from.
    QTemporaryDir cwd;
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("plugins")));
    for (const QString &f : {cwd.filePath(QStringLiteral("good.so")), cwd.filePath(QStringLiteral("plugins/good.so"))}) {
        QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), f));
        QVERIFY(QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    // The folders are gathered while the temporary directory is current, so any relative entry
    // would point into it and fail the checks below.
    const QStringList dirs = AppPluginDirs();
    TPluginBus bus;
    for (const QString &d : dirs)
        bus.AddLoader(d);
    bus.Start();
    QDir::setCurrent(before);

    for (const QString &d : dirs) {
        QVERIFY2(QDir::isAbsolutePath(d), qPrintable(d));
        QVERIFY2(!d.startsWith(cwd.path()), qPrintable(d));
    }
    for (const TrPluginFile &f : bus.Files())
        QVERIFY2(!f.sFile.startsWith(cwd.path()), qPrintable(f.sFile));
    QVERIFY(!ServiceNames(bus, kPathDevPopupMenu).contains(QStringLiteral("TpGood")));
    // The program's folder was searched: the shipped plug-in is there.
    QCOMPARE(dirs.value(0), BinDir() + QStringLiteral("/plugins/"));
    // The shipped plug-in registers the Terminal service under the popup path. The folder list was
    // therefore really searched.
    QVERIFY(ServiceNames(bus, kPathDevPopupMenu).contains(QStringLiteral("Terminal")));
}

// Runs the command-line tool in JSON form on one folder. The a_ and b_ prefixes fix which file the
// test expects first in the list.
void TestPlugins::cliListsLoadedAndRefused()
{
    QTemporaryDir dir;
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_good")), dir.filePath(QStringLiteral("a_good.so"))));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("a_good.so")), QFile::ReadOwner | QFile::ExeOwner));
    // This copy keeps its built mode and is refused for its API version before the file mode
    // matters to the result.
    QVERIFY(QFile::copy(TestPlugin(QStringLiteral("tp_wrongapi")), dir.filePath(QStringLiteral("b_api.so"))));

    QProcess cli;
    cli.start(Program(QStringLiteral("mirdo-cli")), {QStringLiteral("plugins"), QStringLiteral("--json"),
                                                     QStringLiteral("--dir"), dir.path()});
    // Waits up to 20 seconds for the process to end; a timeout fails the test.
    QVERIFY(cli.waitForFinished(20000));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    // With --dir, the listed folders start with the one given.
    QCOMPARE(o.value("folders").toArray().at(0).toString(), dir.path());
    const QJsonArray files = o.value("plugins").toArray();
    QCOMPARE(files.size(), 2);
    const QJsonObject good = files.at(0).toObject(), api = files.at(1).toObject();
    QCOMPARE(good.value("file").toString(), dir.filePath(QStringLiteral("a_good.so")));
    QCOMPARE(good.value("loaded").toBool(), true);
    QCOMPARE(good.value("id").toString(), QStringLiteral("tp-good"));
    QCOMPARE(good.value("services").toArray().at(0).toString(), kPathDevPopupMenu + QStringLiteral(": TpGood"));
    QCOMPARE(api.value("loaded").toBool(), false);
    // The reason matches the one from loaderDecides word for word, so both paths report the same
    // text.
    QCOMPARE(api.value("why").toString(), QStringLiteral("API version 2, this program speaks 1"));

    // The text form says the same, one line per file; without --dir the
    // program's own folder, with the shipped plug-in.
    QProcess text;
    text.start(Program(QStringLiteral("mirdo-cli")), {QStringLiteral("plugins")});
    QVERIFY(text.waitForFinished(20000));
    QCOMPARE(text.exitCode(), 0);
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // A loaded file's line is the status, two blanks, the full path, two blanks and then the
    // plug-in's Id.
    QVERIFY2(out.contains(QStringLiteral("loaded  %1/plugins/terminal.so  terminal ").arg(BinDir())), qPrintable(out));
    // The services of a file follow on their own lines, indented under its line as "path: name".
    QVERIFY2(out.contains(QStringLiteral("        /Services/Form/DevParamToolBar: Terminal")), qPrintable(out));
}

QTEST_GUILESS_MAIN(TestPlugins)
#include "test_plugins.moc"
