/*
 * Connects the window's import and export modes to the export panel, script panel, perform
 * buttons, script runner and send box. The constructor puts the grid and the export panel into a
 * splitter, creates the script panel hidden, and wires the runner's output through GetSend.
 * ActionExportUpdate is where the parameter area and the script panel swap places and the export
 * panel is shown or hidden; the mode handlers and the grid model's signals all end in it. Export
 * text is rebuilt from the grid's marked command rows, and scripts are loaded, saved and run from
 * the script panel's rows.
 */
#include "app/uConsole.h"
#include "app/uTrText.h"

#include "app/uDevList.h"
#include "app/uExportPanel.h"
#include "app/uLogArea.h"
#include "app/uMainActions.h"
#include "app/uParamArea.h"
#include "app/uParamGrid.h"
#include "app/uPfmButtons.h"
#include "app/uScriptPanel.h"
#include "app/uSendHistory.h"
#include "catalog/uDmDatabase.h"
#include "comm/uScriptRun.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "platform/clock.h"
#include "support/uErrors.h"
#include "support/uExportText.h"
#include "support/uScriptFile.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const QString kScriptFilter = QStringLiteral("Bin File (*.ini);;All File (*.*)");

// Used when the environment gives no chooser. Cancelling gives an empty string. Saving adds "ini"
// when no suffix is typed, and opening accepts only an existing file.
QString DefaultChooseScriptFile(QWidget *AParent, bool AbSave)
{
    QFileDialog dlg(AParent, AbSave ? QStringLiteral("Save") : QStringLiteral("Open"), QString(), kScriptFilter);
    dlg.setAcceptMode(AbSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(AbSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("ini"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().first();
}

// Every command row under ARow, in the order the grid shows them.
void CollectCmdRows(const TGridRow *ARow, QList<const TGridRow *> &AOut)
{
    // Depth first: each command row comes before its own descendants. Children are searched under
    // every row, whether it is a command row or not.
    for (int i = 0; i < ARow->ChildCount(); ++i) {
        const TGridRow *r = ARow->Child(i);
        if (r->Kind == grkCommand)
            AOut << r;
        CollectCmdRows(r, AOut);
    }
}

QList<const TGridRow *> CmdRowsInGridOrder(const TParamGridModel &AModel)
{
    QList<const TGridRow *> rows;
    for (int i = 0; i < AModel.TopCount(); ++i) {
        const TGridRow *r = AModel.Top(i);
        if (r->Kind == grkCommand)
            rows << r;
        CollectCmdRows(r, rows);
    }
    return rows;
}
}

TConsole::TConsole(TConsoleEnv AEnv, TMainActions &AActions, TParamArea *AParamArea, TDevList *ADevList,
                   TLogArea *ALogArea, QWidget *AWindow)
    : QObject(AWindow)
    , FEnv(std::move(AEnv))
    , FActions(AActions)
    , FParamArea(AParamArea)
    , FDevList(ADevList)
    , FLogArea(ALogArea)
    , FWindow(AWindow)
{
    // Empty hooks in the environment get defaults, so the code below can call them without
    // checking.
    if (!FEnv.ChooseScriptFile)
        FEnv.ChooseScriptFile = DefaultChooseScriptFile;
    if (!FEnv.ShowMessage)
        FEnv.ShowMessage = [](QWidget *p, const QString &t) { QMessageBox::warning(p, p ? p->windowTitle() : QString(), t); };

    // The grid's place in the parameter area becomes a splitter holding the
    // grid over the export panel.
    cxSplitter2 = new QSplitter(Qt::Vertical);
    cxSplitter2->setObjectName(QStringLiteral("cxSplitter2"));
    FExportPanel = new TExportPanel;
    if (QLayout *lay = FParamArea->layout())
        delete lay->replaceWidget(Grid(), cxSplitter2);
    cxSplitter2->addWidget(Grid());
    cxSplitter2->addWidget(FExportPanel);
    // The grid gets three parts of the height and the export panel one. Neither can be collapsed
    // to nothing.
    cxSplitter2->setStretchFactor(0, 3);
    cxSplitter2->setStretchFactor(1, 1);
    cxSplitter2->setChildrenCollapsible(false);
    // The window owns the panel while it is out of sight.
    FScriptPanel = new TScriptPanel(FWindow);
    FScriptPanel->hide();
    FExportPanel->hide();

    FPfm = std::make_unique<TPfmButtons>(FParamArea->PerformBar(), FDevList);
    // GetSend is read at each call, so it can be set after construction; when it is null, the
    // buttons get nullptr.
    FPfm->GetSend = [this] { return GetSend ? GetSend() : nullptr; };
    FHistory = new TSendHistory(FLogArea->SendBox(), FEnv.sSendHistoryFile, this);
    TClock &clock = FEnv.Clock ? *FEnv.Clock : TClock::System();
    FRun = std::make_unique<TScriptRun>(
        [this](const QString &s) {
            // Each line the runner emits goes to SendStrToDevs of the current ISend. With no
            // ISend, the line is dropped.
            if (ISend *send = GetSend ? GetSend() : nullptr)
                send->SendStrToDevs(s);
        },
        clock);
    // When the runner ends, by stopping or by finishing, the panel is set back to not running and
    // one log line says which it was.
    connect(FRun.get(), &TScriptRun::finished, this, [this](bool stopped) {
        FScriptPanel->SetRunning(false);
        if (FMainLog)
            FMainLog->AddOk(stopped ? QStringLiteral("Script stopped") : QStringLiteral("Script finished"));
    });

    connect(FActions.importMode, &QAction::triggered, this, &TConsole::ActionImportExecute);
    connect(FActions.exportMode, &QAction::triggered, this, &TConsole::ActionExportExecute);
    connect(FActions.saveFile, &QAction::triggered, this, &TConsole::ActionSaveFileExecute);
    connect(FActions.loadFile, &QAction::triggered, this, &TConsole::ActionLoadFileExecute);
    // The export Save button and the script panel's Import button trigger the actions, so every
    // route goes through the same handler.
    connect(FExportPanel->SaveButton(), &QPushButton::clicked, FActions.saveFile, &QAction::trigger);
    connect(FScriptPanel->PerformImportButton(), &QPushButton::clicked, FActions.loadFile, &QAction::trigger);
    connect(FScriptPanel, &TScriptPanel::fileBoxPressed, this, &TConsole::cxComboBoxImportMouseDown);
    connect(FScriptPanel->SaveAsButton(), &QPushButton::clicked, this, &TConsole::cxButtonSaveasClick);
    connect(FScriptPanel->RunButton(), &QPushButton::clicked, this, &TConsole::cxButtonRunClick);
    connect(FScriptPanel->StopButton(), &QPushButton::clicked, this, &TConsole::cxButtonStopClick);

    // The grid's clicks toggle the marks; the text follows.
    Grid()->OnExportMarksChanged = [this] {
        // The whole export text is rebuilt from every marked row each time a mark changes.
        FExportPanel->TextEdit()->setPlainText(ExportTextByGridRowSelect());
    };
    // Export is offered while the grid has rows to mark.
    TParamGridModel *model = Grid()->GridModel();
    // Whether export is enabled depends on the grid's row count, so every reset, insert or removal
    // checks it again.
    connect(model, &QAbstractItemModel::modelReset, this, &TConsole::ActionExportUpdate);
    connect(model, &QAbstractItemModel::rowsInserted, this, &TConsole::ActionExportUpdate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TConsole::ActionExportUpdate);
    ActionExportUpdate();
}

TConsole::~TConsole() = default;

TParamGrid *TConsole::Grid() const
{
    return FParamArea->Grid();
}

void TConsole::SetMainLog(TRichEditCtrl *ALog)
{
    FMainLog = ALog;
    FPfm->SetMainLog(ALog);
}

void TConsole::Warn(const QString &AsText)
{
    if (FMainLog)
        FMainLog->AddWarn(AsText);
    FEnv.ShowMessage(FWindow, AsText);
}

// ---------------------------------------------------------------- perform buttons

void TConsole::PfmButtonsBuild()
{
    // With no catalog there are no perform buttons to build.
    if (!FDb)
        return;
    try {
        // A catalog error goes to the log as a warning instead of leaving this method.
        FPfm->PfmButtonsBuild(FDb->Snapshot()->Actions(), FiLangLocale, FLangDictionary);
    } catch (const EMirdoError &e) {
        if (FMainLog)
            FMainLog->AddWarn(e.Message());
    }
}

void TConsole::GridRebuilt()
{
    PfmButtonsBuild();
    // New rows of a module read while exporting get their marks.
    if (FActions.exportMode->isChecked()) {
        // Every command row, old or new, is given the unmarked image. The export text rebuilt next
        // therefore lists no commands until rows are marked again.
        GridRowSelectStatus(TParamGrid::kImgExportOff);
        FExportPanel->TextEdit()->setPlainText(ExportTextByGridRowSelect());
    }
    ActionExportUpdate();
}

// ---------------------------------------------------------------- modes

void TConsole::ActionImportExecute()
{
    // Status -1 also brings back the plain area title, and grid clicks stop marking rows for
    // export.
    GridRowSelectStatus(-1);
    Grid()->bExportSelecting = false;
    // Leaving import mode discards the rows; entering it gives 24 empty ones.
    FScriptPanel->DestroyRows();
    if (FActions.importMode->isChecked())
        FScriptPanel->CreateRows();
    ActionExportUpdate();
}

void TConsole::ActionExportExecute()
{
    const bool on = FActions.exportMode->isChecked();
    Grid()->bExportSelecting = on;
    GridRowSelectStatus(on ? TParamGrid::kImgExportOff : -1);
    FExportPanel->TextEdit()->setPlainText(ExportTextByGridRowSelect());
    FExportPanel->FileEdit()->setText(ExportDefaultName(QDateTime::currentDateTime()));
    // Import mode went off with it (one mode at a time): its rows go.
    if (!FActions.importMode->isChecked())
        FScriptPanel->DestroyRows();
    ActionExportUpdate();
}

void TConsole::ActionExportUpdate()
{
    const bool importing = FActions.importMode->isChecked();
    const bool exporting = FActions.exportMode->isChecked();
    // Export stays enabled while it is on, so it can be turned off. Otherwise it needs more than
    // one grid row.
    FActions.exportMode->setEnabled(exporting || Grid()->Rows().size() > 1);
    FExportPanel->setVisible(exporting);
    // The panes swap only when the import mode actually changed since the last call.
    if (FbImportShown == importing)
        return;
    FbImportShown = importing;
    // The panel that comes takes the place (and size) of the one that goes,
    // so the window's splitter keeps its three panes and its saved state.
    QWidget *going = importing ? static_cast<QWidget *>(FParamArea) : FScriptPanel;
    QWidget *coming = importing ? static_cast<QWidget *>(FScriptPanel) : FParamArea;
    // If the pane that goes is not in a splitter, nothing is swapped; only the show and hide below
    // take place.
    if (auto *split = qobject_cast<QSplitter *>(going->parentWidget())) {
        split->replaceWidget(split->indexOf(going), coming);
        // The window keeps the one that went, hidden.
        going->setParent(FWindow);
    }
    coming->show();
    going->hide();
}

void TConsole::GridRowSelectStatus(int AiStatus)
{
    TParamGrid *grid = Grid();
    // Status -1 selects the plain area title; any other status selects the export title.
    TrText(FParamArea, AiStatus == -1 ? "resParamArea" : "resParamArea2", "title");
    grid->setUpdatesEnabled(false);
    // Only the first cell of each command row gets the image. Redrawing is held off until all rows
    // are set.
    for (const TGridRow *r : CmdRowsInGridOrder(*grid->GridModel()))
        if (r->CellCount() > 0)
            grid->SetCellImage(r->Cell(0), AiStatus);
    grid->setUpdatesEnabled(true);
}

QString TConsole::ExportTextByGridRowSelect() const
{
    QList<TrExportCmd> cmds;
    // A row counts as marked when its first cell shows kImgExportOn. Commands keep the grid's
    // order.
    for (const TGridRow *r : CmdRowsInGridOrder(*Grid()->GridModel()))
        if (r->CellCount() > 0 && r->Cell(0)->iImage == TParamGrid::kImgExportOn)
            cmds << TrExportCmd{TParamGrid::GetsCmdWordByGridRow(r), TParamGrid::GetsParamsByGridRow(r)};
    return ExportText(cmds);
}

void TConsole::ActionSaveFileExecute()
{
    QString file = FExportPanel->FileEdit()->text().trimmed();
    if (file.isEmpty()) {
        Warn(QStringLiteral("Export: no file name"));
        return;
    }
    // A relative name resolves under the environment's documents folder, or under the system
    // Documents folder when none is given. For example, "a.txt" becomes Documents/a.txt.
    if (QDir::isRelativePath(file)) {
        const QString docs = !FEnv.sDocumentsDir.isEmpty()
            ? FEnv.sDocumentsDir
            : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        file = QDir(docs).absoluteFilePath(file);
    }
    QString error;
    // A failed save both logs a warning and shows a message box, through Warn.
    if (!ExportFileSave(file, FExportPanel->TextEdit()->toPlainText(), &error)) {
        Warn(QStringLiteral("Export failed: %1").arg(error));
        return;
    }
    if (FMainLog)
        FMainLog->AddOk(QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(file)));
}

// ---------------------------------------------------------------- script files

void TConsole::ActionLoadFileExecute()
{
    // Loads whatever path the script panel's file box holds, typed or chosen.
    CmdFileLoad(FScriptPanel->FileBox()->currentText());
}

void TConsole::cxComboBoxImportMouseDown()
{
    // After a cancelled dialog the box keeps its old text, which is still loaded below.
    const QString chosen = FEnv.ChooseScriptFile(FWindow, false);
    if (!chosen.isEmpty())
        FScriptPanel->FileBox()->setEditText(chosen);
    // Loads whatever the box holds, chosen now or typed before.
    if (!FScriptPanel->FileBox()->currentText().isEmpty())
        CmdFileLoad(FScriptPanel->FileBox()->currentText());
}

void TConsole::CmdFileLoad(const QString &AsFile)
{
    // Without rows, that is outside import mode, there is nothing to load into.
    if (!FScriptPanel->HasRows())
        return;
    // The rows are cleared before the file is checked, so a missing file leaves them empty.
    FScriptPanel->CmdRowsClear();
    if (!QFileInfo::exists(AsFile)) {
        if (FMainLog)
            FMainLog->AddWarn(QStringLiteral("Script file not found: %1").arg(QDir::toNativeSeparators(AsFile)));
        return;
    }
    const TrScriptParse script = ScriptLoadFile(AsFile);
    // The rows are set even when parsing failed, so the rows read before the error stay visible
    // along with the warning.
    FScriptPanel->SetRows(script.Rows);
    if (!script.bOk) {
        Warn(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), script.sError));
        return;
    }
    if (FMainLog)
        FMainLog->AddOk(QStringLiteral("Script loaded: %1").arg(QDir::toNativeSeparators(AsFile)));
}

void TConsole::cxButtonSaveasClick()
{
    if (!FScriptPanel->HasRows())
        return;
    const TScriptRows rows = FScriptPanel->Rows();
    // Refused before the dialog: nothing the user picks could keep the row.
    if (const int bar = ScriptRowWithBar(rows); bar >= 0) {
        Warn(QStringLiteral("Row %1 holds \"|\", which a script file cannot keep; nothing was saved").arg(bar + 1));
        return;
    }
    const QString file = FEnv.ChooseScriptFile(FWindow, true);
    if (file.isEmpty())
        return;
    QString error;
    if (!ScriptSaveFile(file, rows, &error)) {
        Warn(QStringLiteral("Save failed: %1").arg(error));
        return;
    }
    if (FMainLog)
        FMainLog->AddOk(QStringLiteral("Script saved: %1").arg(QDir::toNativeSeparators(file)));
}

// ---------------------------------------------------------------- run

void TConsole::cxButtonRunClick()
{
    // A second click during a run, or a click outside import mode, is ignored.
    if (FRun->IsRunning() || !FScriptPanel->HasRows())
        return;
    QList<TCommands> cmds;
    QString error;
    // Rows are converted before devices are checked, so bad rows are reported even when no device
    // is selected.
    if (!CommandsFromRows(FScriptPanel->Rows(), cmds, &error)) {
        Warn(QStringLiteral("Run refused: %1").arg(error));
        return;
    }
    ISend *send = GetSend ? GetSend() : nullptr;
    if (!send || send->GetDevices().SelectedCount() == 0) {
        if (FMainLog)
            FMainLog->AddWarn(GetResStr(u"resNoSelectedHint"));
        return;
    }
    // An empty list means no row's choose box is ticked.
    if (cmds.isEmpty()) {
        if (FMainLog)
            FMainLog->AddWarn(QStringLiteral("No row is chosen"));
        return;
    }
    // The panel stays in its running state until the runner's finished signal sets it back.
    FScriptPanel->SetRunning(true);
    FRun->Run(cmds);
}

void TConsole::cxButtonStopClick()
{
    // Stopping is reported later, through the finished signal, as "Script stopped".
    FRun->Stop();
}

// ---------------------------------------------------------------- send box

void TConsole::SendBoxSend(const std::function<bool()> &ASend)
{
    QAction *action = FActions.send;
    QPlainTextEdit *box = FLogArea->SendBox();
    QPushButton *button = FLogArea->SendButton();
    const QString text = FLogArea->SendText();
    // The destructor runs on every way out, including the early return when the send fails and any
    // exception. The box gets its earlier read-only state back, while the action and the button
    // are simply enabled again.
    struct TRestore {
        QAction *a;
        QPlainTextEdit *b;
        QPushButton *p;
        bool wasReadOnly;
        ~TRestore()
        {
            a->setEnabled(true);
            b->setReadOnly(wasReadOnly);
            p->setEnabled(true);
        }
    } restore{action, box, button, box->isReadOnly()};
    action->setEnabled(false);
    box->setReadOnly(true);
    button->setEnabled(false);
    // A failed send adds nothing to the history.
    if (!ASend())
        return;
    QString error;
    // A history that cannot be saved is only logged; the send itself has already gone out.
    if (!FHistory->Add(text, &error) && FMainLog)
        FMainLog->AddWarn(QStringLiteral("Send history not saved: %1").arg(error));
}
