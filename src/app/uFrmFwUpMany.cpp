/*
 * Shows an upgrade of several modules at once as a table with one row per target, in target order.
 * Each start builds a new TMassFwUp over the same targets and parameters. Its RowChanged signal
 * redraws a row through ShowRow, Finished refreshes the buttons and summary, and SearchWanted is
 * passed on as searchWanted; search answers come back through SearchAnswer. After a run the rows
 * can be saved as a CSV report, and closing or destroying the window stops any run still going.
 */
#include "app/uFrmFwUpMany.h"
#include "app/uTrText.h"

#include "fwup/uFwUpReport.h"
#include "i18n/uLanguageRes.h"
#include "support/uPublic.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

TFrmFwUpMany::TFrmFwUpMany(QWidget *AOwner, std::shared_ptr<ISubject_FwUp> APIFwUpSvr,
                           const QList<TrFwUpTarget> &ATargets, const TMassFwUpParams &AParams,
                           const QString &AsFileName)
    : QDialog(AOwner), FFwUpSvr(std::move(APIFwUpSvr)), FTargets(ATargets), FParams(AParams)
{
    setObjectName(QStringLiteral("frmFwUpMany"));
    FormCreate();
    // The file name box starts with the caller's name, which is not checked until a start.
    fileEdit->setText(AsFileName);
    // Row i of the table, FTargets[i] and FBars[i] belong together; ShowRow relies on the run's
    // rows keeping the same order.
    for (int i = 0; i < FTargets.size(); ++i) {
        TrFwUpRow row;
        row.Target = FTargets[i];
        moduleTable->setItem(i, colMac, new QTableWidgetItem(row.Target.sMac));
        moduleTable->setItem(i, colIp, new QTableWidgetItem(row.Target.sIp));
        moduleTable->setItem(i, colVer, new QTableWidgetItem(row.Target.sVer));
        // Every row starts at the Queued stage with an empty result cell, before any run exists.
        moduleTable->setItem(i, colStage, new QTableWidgetItem(TMassFwUp::StageName(TeFwUpStage::Queued)));
        moduleTable->setItem(i, colResult, new QTableWidgetItem());
    }
    // With no run yet, only the start button can be enabled, and only when there is at least one
    // target.
    UpdateButtons();
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TFrmFwUpMany::~TFrmFwUpMany()
{
    // A run still going is stopped before the window goes.
    if (FMass)
        FMass->Stop();
}

void TFrmFwUpMany::FormCreate()
{
    // The first call comes before the table exists, so it only sets the window title; the call at
    // the end of FormCreate also sets the column headers.
    Retranslate();
    resize(860, 420);
    auto *top = new QVBoxLayout(this);
    hintLabel = new QLabel(this);
    TrText(hintLabel, "resFwUpHint");
    hintLabel->setObjectName(QStringLiteral("cxLabelHint"));
    hintLabel->setWordWrap(true);
    top->addWidget(hintLabel);

    auto *fileRow = new QHBoxLayout;
    fileLabel = new QLabel(this);
    TrText(fileLabel, "resCptcxLabelFile");
    fileEdit = new QLineEdit(this);
    fileEdit->setObjectName(QStringLiteral("cxButtonEditFile"));
    fileButton = new QToolButton(this);
    fileButton->setObjectName(QStringLiteral("cxButtonEditFileEllipsis"));
    fileButton->setText(QStringLiteral("..."));
    connect(fileButton, &QToolButton::clicked, this, &TFrmFwUpMany::ChooseFile);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(fileEdit, 1);
    fileRow->addWidget(fileButton);
    top->addLayout(fileRow);

    // The row count is fixed here from the targets, and the constructor fills the cells
    // afterwards.
    moduleTable = new QTableWidget(int(FTargets.size()), colCount, this);
    moduleTable->setObjectName(QStringLiteral("tvFwUpModules"));
    // The table is for display only: no editing, selection or focus.
    moduleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    moduleTable->setSelectionMode(QAbstractItemView::NoSelection);
    moduleTable->setFocusPolicy(Qt::NoFocus);
    moduleTable->verticalHeader()->setVisible(false);
    QHeaderView *h = moduleTable->horizontalHeader();
    // MAC, address and version fit their contents; the stage and progress columns start at widths
    // the user can change; the result column takes the rest.
    for (int c : {colMac, colIp, colVer})
        h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    h->setSectionResizeMode(colStage, QHeaderView::Interactive);
    moduleTable->setColumnWidth(colStage, 320);
    h->setSectionResizeMode(colProgress, QHeaderView::Interactive);
    moduleTable->setColumnWidth(colProgress, 140);
    h->setSectionResizeMode(colResult, QHeaderView::Stretch);
    for (int i = 0; i < FTargets.size(); ++i) {
        auto *bar = new QProgressBar(moduleTable);
        bar->setRange(0, 1000); // per mille: images over 2 GiB fit the bar's int range
        bar->setValue(0);
        bar->setFormat(QStringLiteral("%p%"));
        // Each row's progress cell holds a bar widget instead of an item.
        moduleTable->setCellWidget(i, colProgress, bar);
        FBars << bar;
    }
    top->addWidget(moduleTable, 1);

    auto *buttons = new QHBoxLayout;
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("cxLabelSummary"));
    startButton = new QPushButton(this);
    TrText(startButton, "resCptcxButtonStartUp");
    startButton->setObjectName(QStringLiteral("cxButtonStartUp"));
    stopButton = new QPushButton(this);
    TrText(stopButton, "resCptcxBtnStop");
    stopButton->setObjectName(QStringLiteral("cxButtonStop"));
    saveReportButton = new QPushButton(this);
    TrText(saveReportButton, "resSaveReport");
    saveReportButton->setObjectName(QStringLiteral("cxButtonSaveReport"));
    connect(startButton, &QPushButton::clicked, this, &TFrmFwUpMany::StartClick);
    connect(stopButton, &QPushButton::clicked, this, &TFrmFwUpMany::StopClick);
    connect(saveReportButton, &QPushButton::clicked, this, &TFrmFwUpMany::SaveReportClick);
    buttons->addWidget(summaryLabel, 1);
    buttons->addWidget(startButton);
    buttons->addWidget(stopButton);
    buttons->addWidget(saveReportButton);
    top->addLayout(buttons);

    errorLabel = new QLabel(this);
    errorLabel->setObjectName(QStringLiteral("cxLabelError"));
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette warn = errorLabel->palette();
    warn.setColor(QPalette::WindowText, Qt::red); // the logs' warning colour
    errorLabel->setPalette(warn);
    errorLabel->setVisible(false);
    top->addWidget(errorLabel);
    Retranslate();
}

void TFrmFwUpMany::Retranslate()
{
    // The title carries the target count: five targets give the caption followed by "(5)".
    setWindowTitle(QStringLiteral("%1 (%2)").arg(GetResStr(u"resCptFwForm")).arg(FTargets.size()));
    if (!moduleTable)
        return;
    moduleTable->setHorizontalHeaderLabels({GetResStr(u"resCptLvDevMAC"), GetResStr(u"resCptLvDevIP"),
                                            GetResStr(u"resCptLvDevVer"), GetResStr(u"resFwUpStage"),
                                            GetResStr(u"resFwUpProgress"), GetResStr(u"resFwUpResult")});
    // With a run present, the summary line is rebuilt in the new language.
    if (FMass)
        UpdateButtons();
}

void TFrmFwUpMany::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LanguageChange)
        Retranslate();
}

void TFrmFwUpMany::ChooseFile()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), fileEdit->text(),
                                                      QStringLiteral("Bin File (*.bin);;All File (*)"));
    if (!file.isEmpty())
        fileEdit->setText(file);
}

void TFrmFwUpMany::ShowError(const QString &AsText)
{
    errorLabel->setText(AsText);
    errorLabel->setVisible(!AsText.isEmpty());
}

void TFrmFwUpMany::UpdateButtons()
{
    // running is false both when there is no run and after a run has ended.
    const bool running = FMass && FMass->Running();
    startButton->setEnabled(!running && !FTargets.isEmpty());
    stopButton->setEnabled(running);
    // A report can be saved only from a run that exists and has ended.
    saveReportButton->setEnabled(FMass && !running);
    fileEdit->setEnabled(!running);
    fileButton->setEnabled(!running);
    // Without a run the summary keeps whatever it showed last.
    if (!FMass)
        return;
    int up = 0, skipped = 0, failed = 0;
    for (const TrFwUpRow &r : FMass->Rows()) {
        up += r.Result == TeFwUpResult::Upgraded;
        skipped += r.Result == TeFwUpResult::Skipped;
        // Stopped rows count as failed and pending rows count in none: rows Upgraded, Skipped,
        // Stopped and Pending give 1, 1 and 1 of 4.
        failed += r.Result == TeFwUpResult::Failed || r.Result == TeFwUpResult::Stopped;
    }
    summaryLabel->setText(GetResStr(u"resFwUpManySummary")
                              .arg(up).arg(skipped).arg(failed).arg(FMass->Rows().size()));
}

void TFrmFwUpMany::StartClick()
{
    ShowError(QString());
    // A new run each time: the rows start over.
    FMass = std::make_unique<TMassFwUp>(FFwUpSvr, FParams);
    FMass->SetTargets(FTargets);
    connect(FMass.get(), &TMassFwUp::RowChanged, this, &TFrmFwUpMany::ShowRow);
    connect(FMass.get(), &TMassFwUp::SearchWanted, this, &TFrmFwUpMany::searchWanted);
    connect(FMass.get(), &TMassFwUp::Finished, this, &TFrmFwUpMany::UpdateButtons);
    // LoadImage runs first, and Start runs only if the image loaded. Either failure shows the
    // run's error and drops the run, so the report button stays off.
    if (!FMass->LoadImage(fileEdit->text().trimmed()) || !FMass->Start()) {
        ShowError(FMass->LastError());
        FMass.reset();
        UpdateButtons();
        return;
    }
    UpdateButtons();
}

void TFrmFwUpMany::StopClick()
{
    if (FMass)
        FMass->Stop();
    // The buttons change at once instead of waiting for the run's Finished.
    UpdateButtons();
}

void TFrmFwUpMany::SaveReportClick()
{
    const QString file = QFileDialog::getSaveFileName(this, QString(), QStringLiteral("upgrade-report.csv"),
                                                      QStringLiteral("CSV File (*.csv);;All File (*)"));
    if (!file.isEmpty())
        SaveReport(file);
}

bool TFrmFwUpMany::SaveReport(const QString &AsFileName)
{
    // Without a run there are no rows to save: the result is false, with no message.
    if (!FMass)
        return false;
    QString why;
    const bool ok = SaveFwUpReport(AsFileName, FMass->Rows(), &why);
    // A successful save also clears an earlier error.
    ShowError(ok ? QString() : why);
    return ok;
}

void TFrmFwUpMany::SearchAnswer(const QString &AsText)
{
    // Answers that arrive while no upgrade is running are ignored.
    if (!FMass || !FMass->Running())
        return;
    // "IP,MAC,name,version"; some firmware swaps MAC and name.
    const QStringList f = AsText.trimmed().split(QLatin1Char(','));
    // An answer needs exactly four fields with an address first; anything else is dropped.
    if (f.size() != 4 || !IsIpStr(f[0]))
        return;
    // The second field is preferred, and the third is used only when the second isn't a MAC; with
    // neither, the answer is ignored.
    const QString mac = IsMacStr(f[1]) ? f[1] : IsMacStr(f[2]) ? f[2] : QString();
    // The name field is not passed on: the module is matched by MAC, with the address and the
    // version from the fourth field.
    if (!mac.isEmpty())
        FMass->ModuleSeen(mac, f[0], f[3]);
}

void TFrmFwUpMany::ShowRow(int AiIndex)
{
    // AiIndex is the run's row index, which also addresses the table row and FBars.
    const TrFwUpRow &r = FMass->Rows()[AiIndex];
    // While a stage runs, its note as the single-module window shows it (with
    // the countdown); otherwise what the module is waiting for.
    const bool detailed = r.Result == TeFwUpResult::Pending && !r.sNote.isEmpty() && r.Stage != TeFwUpStage::Rediscover;
    // In the Rediscover stage, or once a result is known, the stage column shows the stage's name
    // instead of the note.
    moduleTable->item(AiIndex, colStage)->setText(detailed ? r.sNote : TMassFwUp::StageName(r.Stage));
    // For example, 3 of 4 bytes sent sets 750, shown as 75%; a zero total sets 0.
    FBars[AiIndex]->setValue(r.iTotal > 0 ? int(r.iSent * 1000 / r.iTotal) : 0);
    QString result;
    // Skipped and pending rows keep the palette's text colour.
    QColor colour = palette().color(QPalette::Text);
    switch (r.Result) {
    case TeFwUpResult::Upgraded:
        // The time has one decimal: 12.34 seconds shows as 12.3 s.
        result = QStringLiteral("upgraded to %1 (%2 s)").arg(r.sVerAfter).arg(r.Seconds(), 0, 'f', 1);
        colour = QColor(0, 128, 0);
        break;
    case TeFwUpResult::Skipped:
        result = QStringLiteral("skipped");
        break;
    case TeFwUpResult::Failed:
    case TeFwUpResult::Stopped:
        result = TMassFwUp::ResultName(r.Result);
        colour = Qt::red;
        break;
    case TeFwUpResult::Pending:
        break;
    }
    // An error follows the result text after a colon, or stands alone when there is no result
    // text, as for a pending row.
    if (!r.sError.isEmpty())
        result += result.isEmpty() ? r.sError : QStringLiteral(": %1").arg(r.sError);
    QTableWidgetItem *item = moduleTable->item(AiIndex, colResult);
    item->setText(result);
    item->setForeground(colour);
    // The tooltip repeats the text for when the column cuts it off.
    item->setToolTip(result);
    // Each row change also refreshes the buttons and the summary counts.
    UpdateButtons();
}

void TFrmFwUpMany::closeEvent(QCloseEvent *event)
{
    // Closing ends the upgrades still running: nobody would see them end.
    if (FMass)
        FMass->Stop();
    // The event is accepted and the window hidden, not deleted, so the rows and the report stay
    // for the next show.
    event->accept();
    hide();
}
