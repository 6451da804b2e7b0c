/*
 * Checks the preconditions for the fleet tools and then starts them. GetSend and GetDb are asked
 * anew on each call, so the current transceiver and catalog are the ones used. A sender that is
 * not a TUdpTrx, a missing or failing catalog, or an empty selection ends in ShowMessage, with no
 * window and no export. The export object is kept in FExport and replaced only when no export is
 * running; its done signal becomes a line in MainLog.
 */
#include "app/uFleetEntry.h"

#include "app/uExportList.h"
#include "app/uFrmProfiles.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUdpTrx.h"
#include "support/uErrors.h"
#include "support/uRichEditCtrl.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

namespace {
// Turns a missing catalog, or an EMirdoError from taking the snapshot, into a null result with the
// reason in AsWhy; any other exception passes through.
std::shared_ptr<const TCatalogSnapshot> Snap(TDmDatabase *ADb, QString &AsWhy)
{
    if (!ADb) {
        AsWhy = QStringLiteral("No catalog is open.");
        return nullptr;
    }
    try {
        return ADb->Snapshot();
    } catch (const EMirdoError &e) {
        AsWhy = e.Message();
        return nullptr;
    }
}
}

TFleetEntry::TFleetEntry(QWidget *AOwner)
    : QObject(AOwner)
    , FOwner(AOwner)
{
    // The defaults talk to the user through FOwner; both are plain std::function members a caller
    // may overwrite after construction.
    ShowMessage = [this](const QString &AsText) { QMessageBox::information(FOwner, QStringLiteral("Profiles"), AsText); };
    ChooseExportFile = [this] {
        // The proposed name is modules_ followed by the current date and time as yyyyMMdd_hhmmss,
        // so each export proposes a new name, down to the second.
        const QString def = QStringLiteral("modules_%1.csv").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")));
        return QFileDialog::getSaveFileName(FOwner, QStringLiteral("Export list"), def, QStringLiteral("CSV files (*.csv)"));
    };
}

TFleetEntry::~TFleetEntry() = default;

TFrmProfiles *TFleetEntry::OpenProfiles()
{
    // Null when GetSend is unset, when it returns null, and when the sender is not the UDP
    // transceiver.
    auto *udp = dynamic_cast<TUdpTrx *>(GetSend ? GetSend() : nullptr);
    if (!udp) {
        ShowMessage(QStringLiteral("Profiles work on modules found on the network: switch to UDP and search."));
        return nullptr;
    }
    QString why;
    const auto snap = Snap(GetDb ? GetDb() : nullptr, why);
    if (!snap) {
        ShowMessage(why);
        return nullptr;
    }
    QList<TDevice *> ticked;
    const TDevices &devs = udp->Devices();
    // Only modules whose DbChecked flag is set go to the window, in list order.
    for (int i = 0; i < devs.Count(); ++i)
        if (devs.GetItem(i)->DbChecked)
            ticked << devs.GetItem(i);
    if (ticked.isEmpty()) {
        ShowMessage(QStringLiteral("Tick the modules the profile is for."));
        return nullptr;
    }
    // The transceiver's current device is passed alongside the ticked ones.
    auto *w = new TFrmProfiles(FOwner, *udp, snap, ticked, udp->GetCurrentDev());
    w->show();
    return w;
}

bool TFleetEntry::ExportList()
{
    auto *udp = dynamic_cast<TUdpTrx *>(GetSend ? GetSend() : nullptr);
    // The checks run in this order: list, running export, catalog, and only then the file dialog,
    // so the user is never asked for a file that can't be used.
    if (!udp || udp->Devices().Count() == 0) {
        ShowMessage(QStringLiteral("The list is empty: search first."));
        return false;
    }
    if (FExport && FExport->Running()) {
        ShowMessage(QStringLiteral("An export is still running."));
        return false;
    }
    QString why;
    const auto snap = Snap(GetDb ? GetDb() : nullptr, why);
    if (!snap) {
        ShowMessage(why);
        return false;
    }
    const QString file = ChooseExportFile ? ChooseExportFile() : QString();
    // An empty name means the dialog was cancelled: the result is false, with no message.
    if (file.isEmpty())
        return false;
    // Replacing FExport destroys the previous, finished export object along with its connection.
    FExport = std::make_unique<TExportList>(*udp, snap);
    connect(FExport.get(), &TExportList::done, this,
            [this](bool AbOk, const QString &AsFile, int AiModules, int AiFailed, const QString &AsWhy) {
                // Without MainLog the outcome is reported nowhere.
                if (!MainLog)
                    return;
                // A saved file with failed modules is a warning, not a success: for example, 10
                // modules with 2 failures log that 2 did not answer every command.
                if (AbOk && AiFailed == 0)
                    MainLog->AddOk(QStringLiteral("Exported %1 module(s) to %2").arg(AiModules).arg(QDir::toNativeSeparators(AsFile)));
                else if (AbOk)
                    MainLog->AddWarn(QStringLiteral("Exported %1 module(s) to %2; %3 did not answer every command")
                                         .arg(AiModules).arg(QDir::toNativeSeparators(AsFile)).arg(AiFailed));
                else
                    MainLog->AddWarn(QStringLiteral("Export list: %1").arg(AsWhy));
            });
    // The hint is logged before Start, so it comes before any outcome line.
    if (MainLog)
        MainLog->AddHint(QStringLiteral("Reading %1 module(s) for the list\u2026").arg(udp->Devices().Count()));
    return FExport->Start(file);
}
