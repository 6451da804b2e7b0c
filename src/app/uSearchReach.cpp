/*
 * Helpers for searching beyond the broadcast. StartBlockSearch parses the address blocks and
 * starts the UDP transceiver's paced unicast search. DoctorTextFor gathers answer counts per local
 * address for the doctor report, and ShowDoctorDialog shows that report in a window that is not
 * modal.
 */
#include "app/uSearchReach.h"

#include "comm/uAddrBlock.h"
#include "comm/uDoctor.h"
#include "comm/uUdpTrx.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

bool StartBlockSearch(ISend *ASend, const QString &AsBlocks, int *AiSendMs, QString *AsError)
{
    // The error is cleared first, so a false result with an empty error means "use the broadcast".
    AsError->clear();
    auto *udp = dynamic_cast<TUdpTrx *>(ASend);
    if (!udp || AsBlocks.trimmed().isEmpty())
        return false;
    QList<quint32> addrs;
    if (!ParseAddrBlocks(AsBlocks, addrs, AsError))
        return false;
    udp->SearchBlock(addrs);
    *AiSendMs = int((addrs.size() + TUdpTrx::kBlockBatch - 1) / TUdpTrx::kBlockBatch * TUdpTrx::kBlockTickMs);
    return true;
}

QString DoctorTextFor(ISend *ASend, quint16 AwSearchPort)
{
    TDoctorInputs in = DefaultDoctorInputs(AwSearchPort);
    // Answer counts are reported only when the UDP transceiver has bound addresses; otherwise the
    // report uses the defaults alone.
    if (auto *udp = dynamic_cast<TUdpTrx *>(ASend); udp && udp->UdpSvr()->BindingCount() > 0) {
        in.bSearched = true;
        // Each bound address starts at zero, so an address that got no answer still appears with
        // 0. Each device then adds one to the address it was found through.
        for (int i = 0; i < udp->UdpSvr()->BindingCount(); ++i)
            in.AnswersByLocalIp[udp->UdpSvr()->BindingIp(i)] = 0;
        const TDevices &devs = udp->GetDevices();
        for (int i = 0; i < devs.Count(); ++i)
            ++in.AnswersByLocalIp[devs.GetItem(i)->BindIP()];
    }
    return BuildDoctorReport(in);
}

void ShowDoctorDialog(QWidget *AParent, ISend *ASend, quint16 AwSearchPort)
{
    auto *dlg = new QDialog(AParent);
    dlg->setObjectName(QStringLiteral("doctorDialog"));
    // The dialog deletes itself when closed, so repeated opening does not pile up hidden dialogs.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QObject::tr("Why is nothing found?"));
    auto *lay = new QVBoxLayout(dlg);
    auto *text = new QPlainTextEdit(DoctorTextFor(ASend, AwSearchPort));
    text->setObjectName(QStringLiteral("doctorText"));
    text->setReadOnly(true);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lay->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::close);
    lay->addWidget(buttons);
    dlg->resize(720, 480);
    dlg->show();
}
