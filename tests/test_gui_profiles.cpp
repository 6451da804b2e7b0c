// The Profiles window and "Export list..." against two simulated modules in a
// network namespace: a profile with a per-module name compared (a tree of the
// differing commands, module value and profile value), applied (a result per
// module, read back), applied again (nothing left to do), the report saved;
// a profile saved from the shown module is the export's file; a faulty
// profile is named with its line and cannot be applied; the list's export
// has one row per module. Needs root for the namespaces.
#include "app/uExportList.h"
#include "app/uFrmProfiles.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "netlab.h"
#include "simprocess.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace testsupport;

namespace {
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

class TestGuiProfiles : public QObject {
    Q_OBJECT
private slots:
    void compareApplyReportInNamespace();
};

void TestGuiProfiles::compareApplyReportInNamespace()
{
    if (const QString why = TNetLab::SkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TNetLab lab;
    const QString toolNs = lab.AddNs("tool"), lanNs = lab.AddNs("lan");
    QVERIFY2(!toolNs.isEmpty() && !lanNs.isEmpty(), qPrintable(lab.LastError()));
    QVERIFY2(lab.Link(toolNs, "eth0", "10.93.7.1/24", lanNs, "eth0", "10.93.7.2/24"), qPrintable(lab.LastError()));
    QVERIFY2(lab.AddAddr(lanNs, "eth0", "10.93.7.3/24"), qPrintable(lab.LastError()));
    TSimProcess sim;
    QVERIFY2(sim.Start({"--ip", "10.93.7.2,10.93.7.3", "--mac", "02AB000000B1", "--catalog", BinDir() + "/data.db",
                        "--set", "TCPTO=120"},
                       lanNs),
             qPrintable(sim.Error()));
    QVERIFY2(lab.Enter(toolNs), qPrintable(lab.LastError()));
    struct TLeave {
        TNetLab &l;
        ~TLeave() { l.Leave(); }
    } leave{lab};

    TDmDatabase db(BinDir() + "/data.db", omReadOnly);
    const auto snap = db.Snapshot();
    TUdpTrx trx;
    TrUdpTrxParam param;
    param._sSearchWord = "SEARCH";
    param._iSearchPort = 48899;
    trx.SetTrxParam(param);
    trx.SetQueueParams(100, 1);
    trx.Search();
    QTRY_COMPARE_WITH_TIMEOUT(trx.Devices().Count(), 2, 5000);
    QList<TDevice *> mods{trx.Devices().GetItem(0), trx.Devices().GetItem(1)};
    std::sort(mods.begin(), mods.end(), [](TDevice *a, TDevice *b) { return a->DsIp < b->DsIp; });

    QTemporaryDir dir;
    TFrmProfiles w(nullptr, trx, snap, mods, mods[0]);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy finished(&w, &TFrmProfiles::runFinished);
    auto *tree = w.findChild<QTreeWidget *>("diffTree");
    auto *apply = w.findChild<QPushButton *>("applyButton");
    QVERIFY(tree && apply);

    // A faulty profile: named with its line, and nothing can be started.
    QVERIFY(!w.LoadProfile(WriteFile(dir, "bad.txt", "AT+TCPTO=300\nAT+NOSUCH=1\n")));
    QVERIFY2(w.ErrorText().contains("line 2: the catalog has no command NOSUCH"), qPrintable(w.ErrorText()));
    QVERIFY(!apply->isEnabled());
    QVERIFY(!w.StartApply());

    QVERIFY(w.LoadProfile(WriteFile(dir, "p.txt", "# cabinet\r\nAT+TCPTO=300\r\nAT+MID=${name}\r\nAT+UART=115200,8,NONE,1,NFC\r\n")) == false);
    QVERIFY2(w.ErrorText().contains("no column fills ${name}"), qPrintable(w.ErrorText()));
    QVERIFY(w.LoadValues(WriteFile(dir, "v.csv", "mac,name\r\n02AB000000B1,north\r\n02AB000000B2,south\r\n")));
    QVERIFY2(w.ErrorText().isEmpty(), qPrintable(w.ErrorText()));
    QVERIFY(apply->isEnabled());

    QVERIFY(w.StartCompare());
    QVERIFY(finished.wait(5000));
    QCOMPARE(tree->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem *m = tree->topLevelItem(i);
        QCOMPARE(m->text(TFrmProfiles::colIp), mods[i]->DsIp);
        QCOMPARE(m->text(TFrmProfiles::colResult), QStringLiteral("2 differ"));
        // Exactly the two that differ; UART is as the profile says.
        QCOMPARE(m->childCount(), 2);
        QCOMPARE(m->child(0)->text(TFrmProfiles::colCmd), QStringLiteral("TCPTO"));
        QCOMPARE(m->child(0)->text(TFrmProfiles::colModule), QStringLiteral("120"));
        QCOMPARE(m->child(0)->text(TFrmProfiles::colProfile), QStringLiteral("300"));
        QCOMPARE(m->child(1)->text(TFrmProfiles::colProfile), i == 0 ? QStringLiteral("north") : QStringLiteral("south"));
    }
    // What the user sees: the screenshot of the README.
    w.resize(1280, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString shot = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!shot.isEmpty())
        QVERIFY(w.grab().save(shot + "/profiles-diff.png"));
    const int setsBefore = int(sim.Log().count(QStringLiteral(" AT+TCPTO=300\\r\\n")));
    QCOMPARE(setsBefore, 0);

    QVERIFY(w.StartApply());
    QVERIFY(finished.wait(5000));
    QCOMPARE(w.findChild<QLabel *>("summaryLabel")->text(), QStringLiteral("2 module(s): 2 changed"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(tree->topLevelItem(i)->text(TFrmProfiles::colResult), QStringLiteral("changed TCPTO MID"));
        QCOMPARE(tree->topLevelItem(i)->child(0)->text(TFrmProfiles::colResult), QStringLiteral("written, read back"));
    }
    QVERIFY(w.StartApply());
    QVERIFY(finished.wait(5000));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(tree->topLevelItem(i)->text(TFrmProfiles::colResult), QStringLiteral("as the profile says"));
        QCOMPARE(tree->topLevelItem(i)->childCount(), 0);
    }
    // Each module got the write once (the log also holds the echo: "<-" lines only).
    int writes = 0;
    for (const QString &l : sim.Log().split('\n'))
        writes += l.contains(" <- ") && l.contains("AT+TCPTO=300") ? 1 : 0;
    QCOMPARE(writes, 2);
    const QString report = dir.filePath("report.csv");
    QVERIFY(w.SaveReport(report));
    const QList<QByteArray> lines = ReadFile(report).split('\n');
    QCOMPARE(lines.value(0), QByteArray("mac,ip_before,ip_after,changed,unchanged,failed,status,error,seconds\r"));
    QVERIFY2(lines.value(1).startsWith("02AB000000B1,10.93.7.2,10.93.7.2,,TCPTO MID UART,,unchanged,,"), lines.value(1).constData());

    // Saved from the shown module: the export's file, with the values just written.
    const QString saved = dir.filePath("saved.txt");
    QVERIFY(w.StartSaveFromShown(saved));
    QVERIFY(finished.wait(5000));
    QVERIFY2(w.ErrorText().isEmpty(), qPrintable(w.ErrorText()));
    const QByteArray bytes = ReadFile(saved);
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QVERIFY2(text.contains("AT+MID=north\r\n") && text.contains("AT+TCPTO=300\r\n"), qPrintable(text));
    QVERIFY(!text.contains("AT+VER=")); // read-only commands are no part of a profile

    // Export list: one row per listed module.
    TExportList exporter(trx, snap);
    QSignalSpy done(&exporter, &TExportList::done);
    const QString list = dir.filePath("list.csv");
    QVERIFY(exporter.Start(list, {"MID", "TCPTO"}));
    QVERIFY(done.wait(5000));
    QCOMPARE(done.first().at(0).toBool(), true);
    QCOMPARE(done.first().at(3).toInt(), 0);
    const QString csv = QString::fromUtf8(ReadFile(list));
    QVERIFY2(csv.startsWith("ip,mac,name,version,local,MID,TCPTO,status,error\r\n"), qPrintable(csv));
    QVERIFY2(csv.contains("10.93.7.3,02AB000000B2,MIRDO-SIM,1.0.0,10.93.7.1,south,300,read,\r\n"), qPrintable(csv));
}

QTEST_MAIN(TestGuiProfiles)
#include "test_gui_profiles.moc"
