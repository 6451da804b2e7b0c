/*
 * Drives a dialog that compares and applies a settings profile to a fixed set of modules, kept as
 * MAC keys, through a TFleetRun over the shared UDP transceiver. LoadProfile and LoadValues parse
 * the two input files, and the profile's placeholders are checked again whenever the value columns
 * change. StartRun builds one list of wanted commands per module and starts the run; the run's
 * rowChanged and finished signals then refill the tree and the summary. StartSaveFromShown uses
 * FRun for an inventory read of one module, and SaveFromShownDone turns that read into a profile
 * file and loads it back. UpdateButtons runs after each state change, so the buttons follow Busy,
 * FProfile and FRun.
 */
#include "app/uFrmProfiles.h"

#include "app/uTrText.h"
#include "i18n/uLanguageRes.h"

#include "catalog/uFleetCatalog.h"
#include "comm/uFleetReport.h"
#include "support/uExportText.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// File-dialog filters handed to ChooseFile; a replaced ChooseFile receives them unchanged.
const QString kProfileFilter = QStringLiteral("Profiles (*.txt);;All files (*)");
const QString kCsvFilter = QStringLiteral("CSV files (*.csv);;All files (*)");

QString RowResult(const TrFleetRow &r)
{
    switch (r.Result) {
    case TeFleetResult::Pending: return QStringLiteral("\u2026");
    case TeFleetResult::Unchanged: return QStringLiteral("as the profile says");
    case TeFleetResult::Differs: return QStringLiteral("%1 differ").arg(r.Diffs.size());
    case TeFleetResult::Changed:
        return r.sIpAfter != r.sIpBefore ? QStringLiteral("changed %1, now at %2").arg(r.Changed.join(QLatin1Char(' ')), r.sIpAfter)
                                         : QStringLiteral("changed %1").arg(r.Changed.join(QLatin1Char(' ')));
    default:
        return r.sError.isEmpty() ? TFleetRun::ResultName(r.Result)
                                  : QStringLiteral("%1: %2").arg(TFleetRun::ResultName(r.Result), r.sError);
    }
}
}

TFrmProfiles::TFrmProfiles(QWidget *AOwner, TUdpTrx &ATrx, std::shared_ptr<const TCatalogSnapshot> ASnap,
                           const QList<TDevice *> &AModules, TDevice *AShown)
    : QDialog(AOwner)
    , FTrx(ATrx)
    , FSnap(std::move(ASnap))
{
    // Null pointers are skipped, and duplicates are dropped by comparing FleetMacKey forms, so the
    // same module ticked twice gives one row. Only the keys are kept; each run looks the devices
    // up again.
    for (const TDevice *d : AModules)
        if (d && !FMacs.contains(FleetMacKey(d->DsMac)))
            FMacs << FleetMacKey(d->DsMac);
    // With no shown module FShownMac stays empty, which keeps the save-from-module button disabled
    // in FormCreate and in UpdateButtons.
    if (AShown)
        FShownMac = FleetMacKey(AShown->DsMac);
    // By default this opens a save or an open dialog, chosen by AbSave. Every button asks for its
    // file through ChooseFile, and an empty answer means cancelled.
    ChooseFile = [this](bool AbSave, const QString &AsTitle, const QString &AsFilter) {
        return AbSave ? QFileDialog::getSaveFileName(this, AsTitle, QString(), AsFilter)
                      : QFileDialog::getOpenFileName(this, AsTitle, QString(), AsFilter);
    };
    // Runs after FMacs and FShownMac are filled, because the title, the summary and the save
    // button's state are built from them.
    FormCreate();
}

TFrmProfiles::~TFrmProfiles() = default;

// The title and the column titles are put together from parts; the rest of
// the captions follow the language through TrText.
void TFrmProfiles::Retranslate()
{
    // %1 is the number of distinct MAC keys, not the number of pointers passed in.
    setWindowTitle(GetResStr(u"resProfilesTitle").arg(FMacs.size()));
    diffTree->setHeaderLabels({QStringLiteral("MAC"), QStringLiteral("IP"), GetResStr(u"resProfilesColCommand"),
                               GetResStr(u"resProfilesColModule"), GetResStr(u"resProfilesColProfile"),
                               GetResStr(u"resProfilesColResult")});
    // Until a run says more, the summary is the count of modules.
    if (!FRun)
        summaryLabel->setText(GetResStr(u"resProfilesTicked").arg(FMacs.size()));
}

void TFrmProfiles::changeEvent(QEvent *AEvent)
{
    QDialog::changeEvent(AEvent);
    // Only LanguageChange rebuilds the texts. A run's summary survives, because Retranslate writes
    // the module count only while FRun is null.
    if (AEvent->type() == QEvent::LanguageChange)
        Retranslate();
}

void TFrmProfiles::FormCreate()
{
    setObjectName(QStringLiteral("frmProfiles"));
    // The dialog deletes itself when it is closed, so a caller must not use its pointer after
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    profileEdit = new QLineEdit(this);
    profileEdit->setObjectName(QStringLiteral("profileEdit"));
    // The path fields only display the chosen files; they change only through the buttons or
    // through LoadProfile and LoadValues.
    profileEdit->setReadOnly(true);
    TrText(profileEdit, "resProfilesProfileHint", "placeholderText");
    openProfileButton = new QPushButton(this);
    TrText(openProfileButton, "resProfilesOpen");
    openProfileButton->setObjectName(QStringLiteral("openProfileButton"));
    saveProfileButton = new QPushButton(this);
    TrText(saveProfileButton, "resProfilesSaveShown");
    saveProfileButton->setObjectName(QStringLiteral("saveProfileButton"));
    saveProfileButton->setEnabled(!FShownMac.isEmpty());
    valuesEdit = new QLineEdit(this);
    valuesEdit->setObjectName(QStringLiteral("valuesEdit"));
    valuesEdit->setReadOnly(true);
    TrText(valuesEdit, "resProfilesValuesHint", "placeholderText");
    loadValuesButton = new QPushButton(this);
    TrText(loadValuesButton, "resProfilesLoadValues");
    loadValuesButton->setObjectName(QStringLiteral("loadValuesButton"));
    diffTree = new QTreeWidget(this);
    diffTree->setObjectName(QStringLiteral("diffTree"));
    // Top-level items fill the MAC, IP and result columns, and child items fill command, module,
    // profile and result, so both kinds share one column set.
    diffTree->setColumnCount(colCount);
    diffTree->setRootIsDecorated(true);
    diffTree->setUniformRowHeights(true);
    diffTree->header()->setStretchLastSection(true);
    compareButton = new QPushButton(this);
    TrText(compareButton, "resProfilesCompare");
    compareButton->setObjectName(QStringLiteral("compareButton"));
    applyButton = new QPushButton(this);
    TrText(applyButton, "resProfilesApply");
    applyButton->setObjectName(QStringLiteral("applyButton"));
    saveReportButton = new QPushButton(this);
    TrText(saveReportButton, "resProfilesSaveReport");
    saveReportButton->setObjectName(QStringLiteral("saveReportButton"));
    auto *closeButton = new QPushButton(this);
    TrText(closeButton, "resProfilesClose");
    closeButton->setObjectName(QStringLiteral("closeButton"));
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("errorLabel"));
    errorLabel->setStyleSheet(QStringLiteral("color: #b00020"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *profileRow = new QHBoxLayout;
    profileRow->addWidget(TrLabel("resProfilesProfile"));
    profileRow->addWidget(profileEdit, 1);
    profileRow->addWidget(openProfileButton);
    profileRow->addWidget(saveProfileButton);
    auto *valuesRow = new QHBoxLayout;
    valuesRow->addWidget(TrLabel("resProfilesValues"));
    valuesRow->addWidget(valuesEdit, 1);
    valuesRow->addWidget(loadValuesButton);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(summaryLabel, 1);
    buttons->addWidget(compareButton);
    buttons->addWidget(applyButton);
    buttons->addWidget(saveReportButton);
    buttons->addWidget(closeButton);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(profileRow);
    lay->addLayout(valuesRow);
    lay->addWidget(diffTree, 1);
    lay->addWidget(errorLabel);
    lay->addLayout(buttons);
    resize(960, 560);
    // Called after every widget exists, because it writes diffTree and summaryLabel.
    Retranslate();

    connect(openProfileButton, &QPushButton::clicked, this, [this] {
        const QString f = ChooseFile(false, QStringLiteral("Open profile"), kProfileFilter);
        if (!f.isEmpty())
            LoadProfile(f);
    });
    connect(saveProfileButton, &QPushButton::clicked, this, [this] {
        const QString f = ChooseFile(true, QStringLiteral("Save profile"), kProfileFilter);
        if (!f.isEmpty())
            StartSaveFromShown(f);
    });
    connect(loadValuesButton, &QPushButton::clicked, this, [this] {
        const QString f = ChooseFile(false, QStringLiteral("Load values"), kCsvFilter);
        if (!f.isEmpty())
            LoadValues(f);
    });
    connect(compareButton, &QPushButton::clicked, this, &TFrmProfiles::StartCompare);
    connect(applyButton, &QPushButton::clicked, this, &TFrmProfiles::StartApply);
    connect(saveReportButton, &QPushButton::clicked, this, [this] {
        const QString f = ChooseFile(true, QStringLiteral("Save report"), kCsvFilter);
        if (!f.isEmpty())
            SaveReport(f);
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    // Called last so the first enable states reflect that no profile is loaded and no run exists.
    UpdateButtons();
}

QString TFrmProfiles::ErrorText() const
{
    return errorLabel->text();
}

void TFrmProfiles::ShowError(const QString &AsText)
{
    errorLabel->setText(AsText);
    // An empty text hides the label, so ShowError(QString()) is how a success clears an earlier
    // error.
    errorLabel->setVisible(!AsText.isEmpty());
}

void TFrmProfiles::UpdateButtons()
{
    // Compare and Apply need a profile that parsed, passed its checks and holds at least one
    // command. Save report needs a run with rows that is not a save from module (FSaveTo set).
    const bool busy = Busy();
    const bool ready = !busy && !FProfile.Cmds.isEmpty() && FProfile.bOk;
    compareButton->setEnabled(ready);
    applyButton->setEnabled(ready);
    openProfileButton->setEnabled(!busy);
    loadValuesButton->setEnabled(!busy);
    saveProfileButton->setEnabled(!busy && !FShownMac.isEmpty());
    saveReportButton->setEnabled(!busy && FRun && FSaveTo.isEmpty() && !FRun->Rows().isEmpty());
}

bool TFrmProfiles::LoadProfile(const QString &AsFile)
{
    // The file's own parse errors come first. ProfileCheck runs only on a profile that parsed,
    // against the catalog words and the available placeholders: mac always, plus the values file's
    // columns once one has loaded.
    FProfile = ProfileLoadFile(AsFile);
    FProfileFile = AsFile;
    profileEdit->setText(QDir::toNativeSeparators(AsFile));
    QStringList errors = FProfile.Errors;
    if (FProfile.bOk) {
        QStringList columns{QStringLiteral("mac")};
        if (FbHaveValues)
            columns += FValues.Columns;
        errors += ProfileCheck(FProfile, FleetCatalogWords(*FSnap), columns);
    }
    // An empty profile counts as an error, so a true bOk also means at least one command for
    // StartRun.
    if (FProfile.bOk && FProfile.Cmds.isEmpty())
        errors << QStringLiteral("the profile holds no set command");
    // bOk is overwritten with the combined result, so a check error or an empty profile disables
    // Compare and Apply even though the file parsed.
    FProfile.bOk = errors.isEmpty();
    ShowError(errors.join(QLatin1Char('\n')));
    UpdateButtons();
    return FProfile.bOk;
}

bool TFrmProfiles::LoadValues(const QString &AsFile)
{
    // A failed load clears FbHaveValues. Later checks and runs then use no values at all rather
    // than an earlier good file.
    FValues = FleetValuesLoadFile(AsFile);
    FbHaveValues = FValues.bOk;
    valuesEdit->setText(QDir::toNativeSeparators(AsFile));
    if (!FValues.bOk) {
        ShowError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), FValues.sError));
        UpdateButtons();
        return false;
    }
    // The placeholders are checked again with the new columns.
    if (!FProfileFile.isEmpty())
        return LoadProfile(FProfileFile);
    // Without a profile loaded there is nothing to check again, so only the error is cleared.
    ShowError(QString());
    UpdateButtons();
    return true;
}

bool TFrmProfiles::StartCompare()
{
    return StartRun(TeFleetMode::Diff);
}

bool TFrmProfiles::StartApply()
{
    return StartRun(TeFleetMode::Apply);
}

bool TFrmProfiles::StartRun(TeFleetMode AMode)
{
    // Does nothing and returns false while a run is active or when the profile is not valid and
    // non-empty.
    if (Busy() || !FProfile.bOk || FProfile.Cmds.isEmpty())
        return false;
    TrFleetParams params;
    params.Mode = AMode;
    // Assigning FRun destroys any previous run, and with it that run's signal connections, before
    // the new one is filled.
    FRun = std::make_unique<TFleetRun>(FTrx, params);
    const auto snap = FSnap;
    // The lambda captures the snapshot pointer, not this, so the catalog lives as long as the run.
    // A module with no query orders gets the catalog's default orders.
    FRun->PrepareOrders = [snap](TDevice &ADev) {
        if (ADev.Orders.Count() == 0)
            snap->DefQueryOrders(ADev.Orders);
    };
    // Each MAC is looked up again in the transceiver's current list. A module that is gone gets a
    // NotFound row, and when values are loaded, a module with no row in them is skipped; both
    // still produce rows, so the tree shows every ticked module.
    for (const QString &mac : FMacs) {
        TDevice *d = FTrx.GetDevices().GetDevByMac(mac);
        if (!d) {
            FRun->AddNotFound(mac, QStringLiteral("no longer in the list"));
            continue;
        }
        QHash<QString, QString> own;
        if (FbHaveValues) {
            const auto it = FValues.Rows.constFind(mac);
            if (it == FValues.Rows.constEnd()) {
                FRun->AddSkipped(mac, d->DsIp, QStringLiteral("no row in the values"));
                continue;
            }
            own = *it;
        }
        // Inserted after the values row, so the "mac" entry handed to ProfileFill is always this
        // module's key, even when the values file has a mac column.
        own.insert(QStringLiteral("mac"), mac);
        QList<TrFleetWant> want;
        for (const TrProfileCmd &c : FProfile.Cmds)
            want << TrFleetWant{FleetCatalogWord(*FSnap, c.sCmdWord), ProfileFill(c, own)};
        FRun->AddModule(d, want);
    }
    // The tree items are rebuilt one per run row, in row order, so FItems[i] belongs to Rows()[i],
    // the index that rowChanged passes to ShowRow.
    diffTree->clear();
    FItems.clear();
    for (int i = 0; i < FRun->Rows().size(); ++i) {
        auto *item = new QTreeWidgetItem(diffTree);
        FItems << item;
        ShowRow(i);
    }
    connect(FRun.get(), &TFleetRun::rowChanged, this, &TFrmProfiles::ShowRow);
    // Counts the rows by result name. QMap orders the parts by name, e.g. three rows, two with a
    // result named A and one named B, give "3 module(s): 2 A, 1 B".
    connect(FRun.get(), &TFleetRun::finished, this, [this] {
        QMap<QString, int> counts;
        for (const TrFleetRow &r : FRun->Rows())
            ++counts[TFleetRun::ResultName(r.Result)];
        QStringList parts;
        for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
            parts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        summaryLabel->setText(QStringLiteral("%1 module(s): %2").arg(FRun->Rows().size()).arg(parts.join(QStringLiteral(", "))));
        UpdateButtons();
        emit runFinished();
    });
    ShowError(QString());
    // The connections are made before Start, so any signal the run emits from Start reaches the
    // window.
    summaryLabel->setText(AMode == TeFleetMode::Apply ? QStringLiteral("applying\u2026") : QStringLiteral("comparing\u2026"));
    FRun->Start();
    UpdateButtons();
    return true;
}

void TFrmProfiles::ShowRow(int AiRow)
{
    // An index outside FItems is ignored.
    if (!FRun || AiRow < 0 || AiRow >= FItems.size())
        return;
    const TrFleetRow &r = FRun->Rows()[AiRow];
    QTreeWidgetItem *item = FItems[AiRow];
    item->setText(colMac, r.sMac);
    item->setText(colIp, r.sIpBefore);
    item->setText(colResult, RowResult(r));
    item->setToolTip(colResult, RowResult(r));
    // Failed and NotFound results show in red. Any other result resets the brush, because the same
    // item is updated again on each signal.
    const bool bad = r.Result == TeFleetResult::Failed || r.Result == TeFleetResult::NotFound;
    item->setForeground(colResult, bad ? QBrush(QColor(0xb0, 0x00, 0x20)) : QBrush());
    // Only the Read and Done stages carry differences; earlier stages update just the top-level
    // line.
    if (r.Stage != TeFleetStage::Done && r.Stage != TeFleetStage::Read)
        return;
    // The differences, once read: one line per command, module value and profile value.
    if (item->childCount() != r.Diffs.size()) {
        // Children are rebuilt only when their number no longer matches the differences. Repeated
        // signals for the same row therefore neither recreate them nor expand again a row the user
        // has collapsed.
        qDeleteAll(item->takeChildren());
        for (const TrFleetDiff &d : r.Diffs) {
            auto *c = new QTreeWidgetItem(item);
            c->setText(colCmd, d.sCmdWord);
            c->setText(colModule, d.sModule);
            c->setText(colProfile, d.sProfile);
        }
        item->setExpanded(true);
    }
    // Per-command results are shown only after Changed or Failed. A command listed in Changed
    // shows as written, one in Failed as failed, and any other difference line is left blank.
    const bool changed = r.Result == TeFleetResult::Changed || r.Result == TeFleetResult::Failed;
    for (int i = 0; changed && i < item->childCount(); ++i) {
        QTreeWidgetItem *c = item->child(i);
        const QString w = c->text(colCmd);
        c->setText(colResult, r.Changed.contains(w) ? QStringLiteral("written, read back")
                              : r.Failed.contains(w) ? QStringLiteral("failed") : QString());
    }
    // Each column before the result column gets its content width plus 16 pixels; the result
    // column stretches as the last section.
    for (int col = 0; col < colResult; ++col) {
        diffTree->resizeColumnToContents(col);
        diffTree->setColumnWidth(col, diffTree->columnWidth(col) + 16);
    }
}

bool TFrmProfiles::SaveReport(const QString &AsFile)
{
    // Without a run there is nothing to write, and no error is shown.
    if (!FRun)
        return false;
    const QByteArray data = FleetReportCsv(FRun->Rows());
    QString why;
    if (!FleetSaveFile(AsFile, data, &why)) {
        ShowError(QStringLiteral("Cannot save the report: %1").arg(why));
        return false;
    }
    ShowError(QString());
    // A success replaces the run's summary with the saved path.
    summaryLabel->setText(QStringLiteral("Report saved: %1").arg(QDir::toNativeSeparators(AsFile)));
    return true;
}

bool TFrmProfiles::StartSaveFromShown(const QString &AsFile)
{
    // The module is looked up by MAC when the save starts. A module that has left the list gets
    // the same message as no shown module, and so does a busy run.
    TDevice *d = FShownMac.isEmpty() ? nullptr : FTrx.GetDevices().GetDevByMac(FShownMac);
    if (Busy() || !d) {
        ShowError(QStringLiteral("No module is shown in the grid"));
        return false;
    }
    TrFleetParams params;
    // An inventory run over every writable catalog command reads the module's current values. It
    // replaces FRun, so an earlier compare or apply can no longer be reported.
    params.Mode = TeFleetMode::Inventory;
    FRun = std::make_unique<TFleetRun>(FTrx, params);
    const auto snap = FSnap;
    FRun->PrepareOrders = [snap](TDevice &ADev) {
        if (ADev.Orders.Count() == 0)
            snap->DefQueryOrders(ADev.Orders);
    };
    FRun->AddModule(d, FleetWritableCmds(*FSnap));
    // FSaveTo marks this run as a save from module: UpdateButtons keeps Save report off while it
    // is set, and SaveFromShownDone takes the path from it.
    FSaveTo = AsFile;
    connect(FRun.get(), &TFleetRun::finished, this, &TFrmProfiles::SaveFromShownDone);
    summaryLabel->setText(QStringLiteral("reading %1\u2026").arg(d->DsMac));
    FRun->Start();
    UpdateButtons();
    return true;
}

void TFrmProfiles::SaveFromShownDone()
{
    // The path is copied and cleared first, so every exit below leaves no save pending.
    const QString file = FSaveTo;
    FSaveTo.clear();
    // value(0) returns a default-constructed row when the run has no rows, instead of indexing out
    // of range.
    const TrFleetRow r = FRun->Rows().value(0);
    // The run is still inside its own signal: it goes once that has returned.
    FRun.release()->deleteLater();
    // With FRun now null, Save report stays disabled and Retranslate can show the module count
    // again.
    UpdateButtons();
    // Only a row whose result is Read is saved; any other result shows the row's error text.
    if (r.Result != TeFleetResult::Read) {
        ShowError(QStringLiteral("Nothing saved: %1").arg(r.sError));
        emit runFinished();
        return;
    }
    // Commands are written in the order the run read them (r.Words), each with its read value, or
    // a default value when none was read.
    QList<TrExportCmd> cmds;
    for (const QString &w : r.Words)
        cmds << TrExportCmd{w, r.Values.value(w)};
    QString why;
    if (!ExportFileSave(file, ExportText(cmds), &why))
        ShowError(QStringLiteral("Cannot save the profile: %1").arg(why));
    else {
        summaryLabel->setText(QStringLiteral("Saved %1 command(s) of %2").arg(cmds.size()).arg(r.sMac));
        // The saved file is loaded back as the current profile, so it is checked like any opened
        // profile and Compare and Apply can use it at once.
        LoadProfile(file);
    }
    // Emitted on both the failure path and the success path, after the file work, so a caller
    // waiting for it sees the final state.
    emit runFinished();
}
