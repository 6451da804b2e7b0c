// The search drop-down's address field and "Why is nothing found?": a block
// typed there is searched by unicast, a malformed or too large one is refused
// with the reason, and the report window shows the doctor's text.
#include "app/uSearchPopup.h"
#include "app/uSearchReach.h"
#include "comm/uUdpTrx.h"
#include "simprocess.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

using namespace testsupport;

class TestGuiSearchReach : public QObject {
    Q_OBJECT
private slots:
    void blockFromTheDropDown();
    void whyNothingFound();
};

// The popup's own address field is driven through its object name, so the test reads the same text
// the search would be started with.
void TestGuiSearchReach::blockFromTheDropDown()
{
    TSearchPopup popup;
    auto *edit = popup.findChild<QLineEdit *>(QStringLiteral("searchToEdit"));
    QVERIFY(edit);
    const quint16 port = FreeUdpPort();
    // A socket bound to the fifth loopback address on a free port receives the unicast search,
    // since that address lies inside the block typed below.
    QUdpSocket module;
    QVERIFY(module.bind(QHostAddress(LoopbackAddr(5)), port));

    TUdpTrx trx;
    trx.iSearchPort = port;
    // The transceiver is told that the only local address is the first loopback address; the
    // sender check below then shows that the search leaves from that address.
    trx.UdpSvr()->LocalIpList = [](QStringList &l) {
        l = {LoopbackAddr(1)};
        return 1;
    };
    // Start with -1 and an empty reason, so the calls below must be the ones that fill them in.
    int sendMs = -1;
    QString why;
    // Empty: the broadcast, nothing started here.
    QVERIFY(!StartBlockSearch(&trx, popup.SearchToText(), &sendMs, &why));
    // An empty field is not an error, so no reason is given.
    QVERIFY(why.isEmpty());

    // The block runs from the fourth to the sixth loopback address, three addresses in all; that
    // is the count blockSearchSent must report.
    edit->setText(QStringLiteral("%1-%2").arg(LoopbackAddr(4), LoopbackAddr(6)));
    QSignalSpy sent(&trx, &TUdpTrx::blockSearchSent);
    QVERIFY(StartBlockSearch(&trx, popup.SearchToText(), &sendMs, &why));
    // A started block search hands back the tick it runs at, through the sendMs pointer.
    QCOMPARE(sendMs, TUdpTrx::kBlockTickMs);
    QVERIFY(module.waitForReadyRead(2000));
    const QNetworkDatagram dg = module.receiveDatagram();
    // The datagram carries the transceiver's search word, Latin-1 encoded.
    QCOMPARE(dg.data(), trx.sSearchWord().toLatin1());
    QCOMPARE(dg.senderAddress().toString(), LoopbackAddr(1));
    // The signal may already have fired during the start call; if it has not, the spy waits up to
    // two seconds for it.
    QVERIFY(sent.count() == 1 || sent.wait(2000));
    QCOMPARE(sent.first().at(0).toInt(), 3);

    // A /15 prefix spans 2^17 = 131072 addresses, twice the 65536 limit named in the reason, so
    // the search is refused.
    edit->setText(QStringLiteral("10.0.0.0/15"));
    QVERIFY(!StartBlockSearch(&trx, popup.SearchToText(), &sendMs, &why));
    QVERIFY2(why.contains(QLatin1String("at most 65536")), qPrintable(why));
}

void TestGuiSearchReach::whyNothingFound()
{
    // The popup gets a parent because the report dialog is then looked up among that parent's
    // children.
    QWidget parent;
    TSearchPopup popup(&parent);
    auto *button = popup.findChild<QPushButton *>(QStringLiteral("whyNothingFoundButton"));
    QVERIFY(button);
    // The handler opens the report for the parent with search port 48899, the port the text must
    // then name.
    connect(&popup, &TSearchPopup::whyNothingFound, this, [&] { ShowDoctorDialog(&parent, nullptr, 48899); });
    button->click();
    auto *dlg = parent.findChild<QDialog *>(QStringLiteral("doctorDialog"));
    QVERIFY(dlg);
    const QString text = dlg->findChild<QPlainTextEdit *>(QStringLiteral("doctorText"))->toPlainText();
    QVERIFY2(text.startsWith(QLatin1String("Adapters:\n")) && text.contains(QLatin1String("UDP 48899 (search)")), qPrintable(text));
    QVERIFY(!text.contains(QLatin1String("Last search:"))); // no search was made
}

QTEST_MAIN(TestGuiSearchReach)
#include "test_gui_searchreach.moc"
