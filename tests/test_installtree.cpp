// Where the programs find their files when they run from a build tree, from an
// installed tree (bin/ beside share/mirdo/) wherever it was put, or from a tree
// without the shipped files; and which catalog a reader opens by default.
#include "catalog/uCatalogFile.h"
#include "platform/paths.h"

#include <QtTest>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestInstallTree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shippedFile_data();
    void shippedFile();
    void ownFiles_data();
    void ownFiles();
    void pluginDirs();
    void readerCatalog_data();
    void readerCatalog();

private:
    // A tree in a temporary folder: the executable's directory bin/, and
    // the given files (paths relative to the tree's root).
    struct TTree {
        QTemporaryDir dir;
        QString Root() const { return dir.path() + QLatin1Char('/'); }
        QString Bin() const { return Root() + QStringLiteral("bin/"); }
        void Add(const QString &rel) const
        {
            const QString path = Root() + rel;
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!rel.endsWith(QLatin1Char('/'))) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
    };
};

void TestInstallTree::initTestCase()
{
    // The per-user locations go to a test folder, never to the real home.
    QStandardPaths::setTestModeEnabled(true);
}

void TestInstallTree::shippedFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected"); // relative to the root
    QTest::addColumn<bool>("installed");
    QTest::newRow("build tree: beside the program")
        << QStringList{"bin/data.db"} << "bin/data.db" << false;
    QTest::newRow("installed tree: share/mirdo")
        << QStringList{"share/mirdo/data.db"} << "share/mirdo/data.db" << true;
    QTest::newRow("a file beside the program comes first")
        << QStringList{"bin/data.db", "share/mirdo/data.db"} << "bin/data.db" << true;
    QTest::newRow("neither: named beside the program")
        << QStringList{} << "bin/data.db" << false;
    QTest::newRow("share/mirdo without the file")
        << QStringList{"share/mirdo/"} << "bin/data.db" << true;
}

void TestInstallTree::shippedFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QFETCH(bool, installed);
    TTree t;
    t.Add(QStringLiteral("bin/"));
    for (const QString &f : files)
        t.Add(f);
    QCOMPARE(ShippedFilePathIn(t.Bin(), QStringLiteral("data.db")), t.Root() + expected);
    QCOMPARE(IsInstalledTreeIn(t.Bin()), installed);
    QCOMPARE(AppShareDirIn(t.Bin()), t.Root() + QStringLiteral("share/mirdo/"));
}

void TestInstallTree::ownFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("config");
    QTest::addColumn<bool>("beside");
    QTest::newRow("build tree: settings beside") << QStringList{} << true << true;
    QTest::newRow("build tree: catalog beside") << QStringList{} << false << true;
    // Even a writable installed tree (root, or a tree unpacked by the user)
    // keeps bin/ as it was installed.
    QTest::newRow("installed tree: settings per user") << QStringList{"share/mirdo/"} << true << false;
    QTest::newRow("installed tree: catalog per user") << QStringList{"share/mirdo/"} << false << false;
    QTest::newRow("installed tree: settings put beside by hand")
        << QStringList{"share/mirdo/", "bin/Cfg.ini"} << true << true;
}

void TestInstallTree::ownFiles()
{
    QFETCH(QStringList, files);
    QFETCH(bool, config);
    QFETCH(bool, beside);
    TTree t;
    t.Add(QStringLiteral("bin/"));
    for (const QString &f : files)
        t.Add(f);
    const QString name = config ? QStringLiteral("Cfg.ini") : QStringLiteral("data.db");
    const QString path = AppFilePathIn(t.Bin(), name, config ? TAppFileKind::Config : TAppFileKind::Data);
    if (beside) {
        QCOMPARE(path, t.Bin() + name);
    } else {
        const auto loc = config ? QStandardPaths::AppConfigLocation : QStandardPaths::AppDataLocation;
        QCOMPARE(path, QStandardPaths::writableLocation(loc) + QLatin1Char('/') + name);
        QVERIFY(!path.startsWith(t.Root()));
        QVERIFY2(QFileInfo(path).absoluteDir().exists(), qPrintable(path));
    }
}

void TestInstallTree::pluginDirs()
{
    TTree build;
    build.Add(QStringLiteral("bin/plugins/"));
    QCOMPARE(AppPluginDirsIn(build.Bin()), QStringList{build.Bin() + QStringLiteral("plugins/")});

    TTree installed;
    installed.Add(QStringLiteral("bin/"));
    installed.Add(QStringLiteral("lib/mirdo/plugins/"));
    QCOMPARE(AppPluginDirsIn(installed.Bin()), QStringList{installed.Root() + QStringLiteral("lib/mirdo/plugins/")});

    TTree none;
    none.Add(QStringLiteral("bin/"));
    QVERIFY(AppPluginDirsIn(none.Bin()).isEmpty());

    // The per-user plugins/ counts for an installed program only, after the
    // shipped folder; a build tree keeps to its own.
    TTree user;
    user.Add(QStringLiteral("data/plugins/"));
    const QString userData = user.Root() + QStringLiteral("data");
    TTree installedWithShare;
    installedWithShare.Add(QStringLiteral("bin/"));
    installedWithShare.Add(QStringLiteral("share/mirdo/"));
    installedWithShare.Add(QStringLiteral("lib/mirdo/plugins/"));
    QCOMPARE(AppPluginDirsIn(installedWithShare.Bin(), userData),
             (QStringList{installedWithShare.Root() + QStringLiteral("lib/mirdo/plugins/"), userData + QStringLiteral("/plugins/")}));
    QCOMPARE(AppPluginDirsIn(build.Bin(), userData), QStringList{build.Bin() + QStringLiteral("plugins/")});
    // A relative executable folder (no application to ask) yields nothing.
    QVERIFY(AppPluginDirsIn(QStringLiteral("bin/"), userData).isEmpty());
}

void TestInstallTree::readerCatalog_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the user's data.db") << QStringList{"data.db", "EthCare.db", "shipped.db"} << "data.db";
    QTest::newRow("the user's older EthCare.db") << QStringList{"EthCare.db", "shipped.db"} << "EthCare.db";
    QTest::newRow("none of the user's: the shipped one") << QStringList{"shipped.db"} << "shipped.db";
    QTest::newRow("nothing: the user's data.db, to be reported") << QStringList{} << "data.db";
}

void TestInstallTree::readerCatalog()
{
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    TTree t;
    for (const QString &f : files)
        t.Add(f);
    QCOMPARE(ReaderCatalogFileFrom(t.Root() + "data.db", t.Root() + "EthCare.db", t.Root() + "shipped.db"),
             t.Root() + expected);
}

QTEST_GUILESS_MAIN(TestInstallTree)
#include "test_installtree.moc"
