// The names and captions of the grid's header rows for devices.
#include "app/uDevRows.h"
#include "comm/uDevice.h"
#include "i18n/uSelectionText.h"

#include <QtTest>

// Checks the grid's header-row names and captions for the device list and for a single device, and
// the shared selection text built only from a count and two MACs.
class TestGuiDevRows : public QObject {
    Q_OBJECT
private slots:
    void captions_data();
    void captions();
    void devRow();
    void selectionTextWithoutDevices();
};

// Each row marks which of three devices are checked. The devices get MACs 000000000001 to
// 000000000003 in order, so the caption shows no MAC, the one checked MAC, or the first and last
// checked joined by "..". For example, row "two" checks devices 1 and 3 and gets "[ 000000000001
// .. 000000000003 ]".
void TestGuiDevRows::captions_data()
{
    QTest::addColumn<QList<bool>>("checked");
    QTest::addColumn<QString>("caption");
    const QString effect = ",Operation effect all selected devices.please reboot after operate";
    QTest::newRow("none") << QList<bool>{false, false, false} << "Devices Selected number : 0 " + effect;
    QTest::newRow("one") << QList<bool>{false, true, false} << "Devices Selected number : 1  [ 000000000002 ]" + effect;
    QTest::newRow("two") << QList<bool>{true, false, true}
                         << "Devices Selected number : 2  [ 000000000001 .. 000000000003 ]" + effect;
}

void TestGuiDevRows::captions()
{
    QFETCH(QList<bool>, checked);
    QFETCH(QString, caption);
    TDevices devs;
    // Device i gets address 10.0.0.(i+1) and MAC 00000000000(i+1). AddEx returns the new device,
    // so its DbChecked is set from the row in the same statement.
    for (int i = 0; i < checked.size(); ++i)
        devs.AddEx(QStringLiteral("10.0.0.%1").arg(i + 1), QStringLiteral("00000000000%1").arg(i + 1), "m", "v", {})
            ->DbChecked = checked[i];
    QCOMPARE(GetDevsRowCaption(devs), caption);
    // The list row's name stays the same whatever is selected.
    QCOMPARE(GetDevsRowName(devs), QStringLiteral("cxGrid_Devs_SelectedCount"));
}

void TestGuiDevRows::devRow()
{
    // The single-device row name ignores the MAC, even an empty one; only the caption adds the
    // bracketed MAC, and only when one is given.
    QCOMPARE(GetDevRowName("ACCF23000001"), QStringLiteral("cxGrid_Dev_Dev"));
    QCOMPARE(GetDevRowName(""), QStringLiteral("cxGrid_Dev_Dev"));
    QCOMPARE(GetDevRowCaption(""), QStringLiteral("Params request from the device : "));
    QCOMPARE(GetDevRowCaption("ACCF23000001"),
             QStringLiteral("Params request from the device[ ACCF23000001 ] : "));
}

// The transceiver's hint uses the same text from the counts and MACs alone.
void TestGuiDevRows::selectionTextWithoutDevices()
{
    const QString effect = ",Operation effect all selected devices.please reboot after operate";
    QCOMPARE(SelectedDevsText(0, "ignored", "ignored"), "Devices Selected number : 0 " + effect);
    QCOMPARE(SelectedDevsText(1, "000000000002", "ignored"), "Devices Selected number : 1  [ 000000000002 ]" + effect);
    // With a count of 3 only the first and last MACs appear, whatever lies between. With a count
    // of 0 both MACs are ignored, and with 1 the second is.
    QCOMPARE(SelectedDevsText(3, "A", "C"), "Devices Selected number : 3  [ A .. C ]" + effect);
}

QTEST_GUILESS_MAIN(TestGuiDevRows)
#include "test_gui_devrows.moc"
