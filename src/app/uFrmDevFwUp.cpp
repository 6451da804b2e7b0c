/*
 * Shows a single-module firmware upgrade and hands the work to TDevFwUp. The constructor builds
 * the controls and connects the engine's stage, enable and progress signals, and ParamInit fills
 * the boxes. The start button passes the inputs to StartUpgrade; only when it accepts them are
 * they stored in the IniFwUp settings. Each stage caption keeps the text after its title in
 * FsStageNote, so a change of language can rebuild it. Closing hides the window and closes the
 * engine, and the destructor closes it again.
 */
#include "app/uFrmDevFwUp.h"
#include "app/uTrText.h"

#include "i18n/uLanguageRes.h"
#include "support/uIniFwUp.h"
#include "platform/localaddrs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The window's client size; the width also stays fixed.
constexpr int cClientWidth = 580;
constexpr int cClientHeight = 250;
// Must match the three-element stage arrays in the class.
constexpr int cStageCount = 3;
}

TFrmDevFwUp::TFrmDevFwUp(QWidget *AOwner, std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params)
    : QDialog(AOwner), FFwUpSvr(std::move(APIFwUpSvr)), FUp(TDevFwUp::Create(FFwUpSvr, params))
{
    FormCreate();
    connect(FUp.get(), &TDevFwUp::StageChanged, this, &TFrmDevFwUp::OnStage);
    connect(FUp.get(), &TDevFwUp::bEnableChanged, this, [this](bool enable) {
        // Inverted: the start button is usable exactly when the engine reports false.
        cxButtonStartUp->setEnabled(!enable);
    });
    connect(FUp.get(), &TDevFwUp::ProgressChanged, this, [this](qint64 sent, qint64 total) {
        // The bar appears on the first progress report. For example, 512 of 2048 bytes sets 250, a
        // quarter of the 0..1000 range, and a zero total sets 0.
        ProgressBarTransfer->setVisible(true);
        // Scaled to per mille so that images above 2 GiB fit the bar's int range.
        ProgressBarTransfer->setValue(total > 0 ? int(sent * 1000 / total) : 0);
    });
    // Closing doesn't delete the dialog, since closeEvent only hides it, so the same object can be
    // shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    show();
}

TFrmDevFwUp::~TFrmDevFwUp()
{
    // The engine is also closed here, for a window destroyed without being closed first.
    FUp->Close();
}

void TFrmDevFwUp::FormCreate()
{
    TrText(this, "resCptFwForm", "windowTitle");
    // The width is fixed: long stage notes and messages wrap instead of
    // widening the window.
    setFixedWidth(cClientWidth);
    resize(cClientWidth, cClientHeight);
    auto *top = new QVBoxLayout(this);
    cxLabelHint = new QLabel(this);
    TrText(cxLabelHint, "resFwUpHint");
    cxLabelHint->setWordWrap(true);
    top->addWidget(cxLabelHint);

    auto *grid = new QGridLayout;
    cxLabelDevMac = new QLabel(this);
    TrText(cxLabelDevMac, "resCptcxLabelDevMac");
    cxTextEditDevMac = new QLineEdit(this);
    // Typed letters become upper case, where the cursor is.
    connect(cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString &t) {
        // setText moves the cursor to the end, so the position is taken before and put back after.
        // textEdited comes only from the user's typing, so the setText here does not start this
        // lambda again.
        const int pos = cxTextEditDevMac->cursorPosition();
        cxTextEditDevMac->setText(t.toUpper());
        cxTextEditDevMac->setCursorPosition(pos);
    });
    cxLabelDevIp = new QLabel(this);
    TrText(cxLabelDevIp, "resCptcxLabelDevIp");
    cxTextEditDevIp = new QLineEdit(this);
    cxLabelLoIp = new QLabel(this);
    TrText(cxLabelLoIp, "resCptcxLabelLoIp");
    cxComboBoxLoIp = new QComboBox(this);
    cxComboBoxLoIp->setEditable(true);
    // Both the combo and its line edit are watched, because a click may land on either;
    // eventFilter refreshes the list on the press.
    cxComboBoxLoIp->installEventFilter(this);
    cxComboBoxLoIp->lineEdit()->installEventFilter(this);
    cxLabelFile = new QLabel(this);
    TrText(cxLabelFile, "resCptcxLabelFile");
    cxButtonEditFile = new QLineEdit(this);
    cxButtonEditFileEllipsis = new QToolButton(this);
    cxButtonEditFileEllipsis->setText(QStringLiteral("..."));
    connect(cxButtonEditFileEllipsis, &QToolButton::clicked, this, &TFrmDevFwUp::ChooseFile);
    // textChanged also fires on setText, so names filled in by ParamInit are checked as well.
    connect(cxButtonEditFile, &QLineEdit::textChanged, this, &TFrmDevFwUp::FileTextChanged);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(cxButtonEditFile);
    fileRow->addWidget(cxButtonEditFileEllipsis);
    grid->addWidget(cxLabelDevMac, 0, 0);
    grid->addWidget(cxTextEditDevMac, 0, 1);
    grid->addWidget(cxLabelDevIp, 0, 2);
    grid->addWidget(cxTextEditDevIp, 0, 3);
    grid->addWidget(cxLabelLoIp, 1, 0);
    grid->addWidget(cxComboBoxLoIp, 1, 1);
    grid->addWidget(cxLabelFile, 2, 0);
    // The file row spans the three columns to the right of its label.
    grid->addLayout(fileRow, 2, 1, 1, 3);
    top->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    cxCheckBoxNoChkMac = new QCheckBox(this);
    TrText(cxCheckBoxNoChkMac, "resCptcxCheckBoxNoChkMac");
    cxButtonStartUp = new QPushButton(this);
    TrText(cxButtonStartUp, "resCptcxButtonStartUp");
    connect(cxButtonStartUp, &QPushButton::clicked, this, &TFrmDevFwUp::cxButtonStartUpClick);
    buttons->addWidget(cxCheckBoxNoChkMac);
    buttons->addStretch();
    buttons->addWidget(cxButtonStartUp);
    top->addLayout(buttons);

    cxLabelError = new QLabel(this);
    cxLabelError->setWordWrap(true);
    // An ignored width lets long messages wrap within the fixed window instead of pushing it
    // wider.
    cxLabelError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cxLabelError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette warn = cxLabelError->palette();
    warn.setColor(QPalette::WindowText, Qt::red); // the logs' warning colour
    cxLabelError->setPalette(warn);
    cxLabelError->setVisible(false);
    top->addWidget(cxLabelError);

    ProgressBarTransfer = new QProgressBar(this);
    // 0..1000 matches the per mille value set by the progress handler.
    ProgressBarTransfer->setRange(0, 1000);
    ProgressBarTransfer->setVisible(false);
    top->addStretch();
    top->addWidget(ProgressBarTransfer);

    // The stages along the bottom edge, ">" between them.
    auto *bar = new QHBoxLayout;
    const QPixmap failMark = style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16);
    for (int i = 0; i < cStageCount; ++i) {
        // A ">" goes before every stage but the first, giving A > B > C.
        if (i > 0)
            bar->addWidget(new QLabel(QStringLiteral(">"), this));
        RzPathBar1Image[i] = new QLabel(this);
        // Every stage gets the failure mark, hidden until OnStage reports a failure.
        RzPathBar1Image[i]->setPixmap(failMark);
        RzPathBar1Image[i]->setVisible(false);
        RzPathBar1Caption[i] = new QLabel(TDevFwUp::StageTitle(i), this);
        // Each stage keeps its share of the fixed width; a long note wraps.
        RzPathBar1Caption[i]->setWordWrap(true);
        RzPathBar1Caption[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bar->addWidget(RzPathBar1Image[i]);
        bar->addWidget(RzPathBar1Caption[i], 1);
    }
    top->addLayout(bar);
}

void TFrmDevFwUp::ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                            const QString &AsSvrIp, int AiBindingIndex)
{
    cxTextEditDevMac->setText(AsMac.toUpper());
    cxTextEditDevIp->setText(AsDevIp);
    // Set as edit text, so an address that is not in the list is kept.
    cxComboBoxLoIp->setEditText(AsSvrIp);
    cxButtonEditFile->setText(AsFileName);
    FiBindingIndex = AiBindingIndex;
    // The box is filled from FwUpChkMac, the value cxButtonStartUpClick stores from it after a
    // successful start.
    cxCheckBoxNoChkMac->setChecked(IniFwUp().FwUpChkMac);
    // setText above emits textChanged only when the text differs, so this call also covers a name
    // equal to what the box already held.
    FileTextChanged(AsFileName);
}

void TFrmDevFwUp::FileTextChanged(const QString &text)
{
    // Only the name of an existing file is remembered; anything else just gets the hint as its
    // tooltip.
    if (QFileInfo(text).isFile()) {
        IniFwUp().FwUpPath = text;
        cxButtonEditFile->setToolTip(text);
    } else {
        cxButtonEditFile->setToolTip(GetResStr(u"resSpecifyCorrectFile"));
    }
}

void TFrmDevFwUp::ChooseFile()
{
    // The dialog opens at the current name, and a cancelled dialog leaves the box as it was.
    const QString file = QFileDialog::getOpenFileName(this, QString(), cxButtonEditFile->text(),
                                                      QStringLiteral("Bin File (*.bin);;All File (*)"));
    if (!file.isEmpty())
        cxButtonEditFile->setText(file);
}

void TFrmDevFwUp::RefillLocalIps()
{
    // clear() also empties the edit text, so the text is saved first and put back after the new
    // list.
    const QString typed = cxComboBoxLoIp->currentText();
    QStringList ips;
    // The list is rebuilt on every press, so addresses added or removed since the last click show
    // up.
    GetLocalIpList(ips);
    cxComboBoxLoIp->clear();
    cxComboBoxLoIp->addItems(ips);
    cxComboBoxLoIp->setEditText(typed); // what was typed or chosen still counts
}

bool TFrmDevFwUp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress
        && (watched == cxComboBoxLoIp || watched == cxComboBoxLoIp->lineEdit()))
        RefillLocalIps();
    // The press goes on to the base handler, so the combo still gets it.
    return QDialog::eventFilter(watched, event);
}

void TFrmDevFwUp::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // A stage without a note shows its bare title; the null check skips labels not yet built.
    for (int i = 0; i < cStageCount; ++i)
        if (RzPathBar1Caption[i])
            RzPathBar1Caption[i]->setText(TDevFwUp::StageTitle(i) + FsStageNote[i]);
}

void TFrmDevFwUp::OnStage(int AiStage, const QString &AsCaption, bool AbFailure)
{
    // Only stages 0 to 2 are shown; any other number is ignored.
    if (AiStage < 0 || AiStage >= cStageCount)
        return;
    RzPathBar1Caption[AiStage]->setText(AsCaption);
    const QString title = TDevFwUp::StageTitle(AiStage);
    // Only a caption that starts with the stage's own title yields a note: with title "T", caption
    // "T 5 s" keeps " 5 s". Any other caption keeps no note, and a change of language then shows
    // the bare title.
    FsStageNote[AiStage] = AsCaption.startsWith(title) ? AsCaption.mid(title.size()) : QString();
    // The mark is set on each report, so a later report without a failure clears it.
    RzPathBar1Image[AiStage]->setVisible(AbFailure);
    // Stage 2 back at its bare title hides the progress bar until the next progress report shows
    // it again.
    if (AiStage == 2 && AsCaption == TDevFwUp::StageTitle(2))
        ProgressBarTransfer->setVisible(false);
}

void TFrmDevFwUp::ShowStage(int AiStage, const QString &AsNote, bool AbFailure)
{
    // The note goes through the engine rather than straight to the labels.
    FUp->ShowStage(AiStage, AsNote, AbFailure);
}

void TFrmDevFwUp::cxButtonStartUpClick()
{
    // The previous attempt's progress is cleared before anything else.
    ProgressBarTransfer->setValue(0);
    FUp->SetbNoChkMac(cxCheckBoxNoChkMac->isChecked());
    // Spaces are removed, so "AB CD EF" becomes "ABCDEF", and this form is what gets saved.
    const QString mac = cxTextEditDevMac->text().remove(QLatin1Char(' '));
    cxLabelError->clear();
    cxLabelError->setVisible(false);
    // On refusal the error label shows LastError, hidden when it is empty. The start button is
    // enabled again and the settings are left as they were.
    if (!FUp->StartUpgrade(cxButtonEditFile->text(), mac, cxTextEditDevIp->text(), cxComboBoxLoIp->currentText(),
                           FiBindingIndex)) {
        cxLabelError->setText(FUp->LastError());
        cxLabelError->setVisible(!FUp->LastError().isEmpty());
        cxButtonStartUp->setEnabled(true); // fix the input and try again
        return;
    }
    // Only an accepted start updates the stored settings.
    TIniFwUp &ini = IniFwUp();
    ini.FwUpDevMac = mac;
    ini.FwUpDevIp = cxTextEditDevIp->text();
    ini.FwUpLoIp = cxComboBoxLoIp->currentText();
    ini.FwUpPath = cxButtonEditFile->text();
    ini.FwUpChkMac = cxCheckBoxNoChkMac->isChecked();
}

void TFrmDevFwUp::closeEvent(QCloseEvent *event)
{
    // The window is hidden, not destroyed; it no longer hears from the server.
    FUp->Close();
    // The event is accepted and the window hidden: with WA_DeleteOnClose off, the object and its
    // inputs remain for the next show.
    event->accept();
    hide();
}
