/*
 * Builds the import-mode panel. It has the file row, the row-operation buttons, a header of column
 * titles aligned over the rows, and a scrolled area holding the TCommandFrame rows.
 * FFrameDictionary maps each row key to its frame. CreateRows and DestroyRows fill and empty it,
 * and Rows, SetRows and the two "all" boxes read or write every frame through it. The file box
 * does not open normally: presses on it are turned into fileBoxPressed for the controller.
 */
#include "app/uScriptPanel.h"
#include "app/uTrText.h"

#include "app/uCommandFrame.h"
#include "i18n/uLanguageRes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

TScriptPanel::TScriptPanel(QWidget *AParent) : QGroupBox(AParent)
{
    TrText(this, "resCptcxGBoxImport", "title");
    setObjectName(QStringLiteral("cxGroupBoxImport"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);

    auto *fileRow = new QHBoxLayout;
    fileLabel = TrLabel("resCptImportFile");
    cxComboBoxImport = new QComboBox;
    cxComboBoxImport->setObjectName(QStringLiteral("cxComboBoxImport"));
    cxComboBoxImport->setEditable(true);
    // NoInsert keeps typed text out of the item list, so only code adds file names.
    cxComboBoxImport->setInsertPolicy(QComboBox::NoInsert);
    cxComboBoxImport->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cxComboBoxImport->setMinimumContentsLength(20);
    // Both the combo and its line edit are watched. In an editable combo the line edit receives
    // the presses itself.
    cxComboBoxImport->installEventFilter(this);
    cxComboBoxImport->lineEdit()->installEventFilter(this);
    cxButtonPerformImport = new QPushButton;
    TrText(cxButtonPerformImport, "resCptActionLoadFile");
    cxButtonPerformImport->setObjectName(QStringLiteral("cxButtonPerformImport"));
    // Hidden but still created, so its accessor always returns a valid button.
    cxButtonPerformImport->setVisible(false);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(cxComboBoxImport, 1);
    fileRow->addWidget(cxButtonPerformImport);
    lay->addLayout(fileRow);

    auto *ops = new QHBoxLayout;
    // Creates a captioned push button into the given member, names it and appends it to the
    // operations row in call order.
    auto button = [&](QPushButton *&b, const char *name, const char *resId) {
        b = new QPushButton;
        TrText(b, resId);
        b->setObjectName(QString::fromLatin1(name));
        ops->addWidget(b);
    };
    button(cxButtonClearall, "cxButtonClearall", "resCptcxBtnClearAll");
    button(cxButtonSaveas, "cxButtonSaveas", "resCptcxBtnSaveas");
    button(cxButtonRun, "cxButtonRun", "resCptcxBtnRun");
    button(cxButtonStop, "cxButtonStop", "resCptcxBtnStop");
    ops->addStretch(1);
    lay->addLayout(ops);

    // Column titles over the rows, the two "all" boxes among them, each as
    // wide as the column under it (the scroll bar's width kept free on the right).
    auto *head = new QHBoxLayout;
    // The rows' vertical scroll bar is always shown, so the header keeps its width free on the
    // right. Without it, the fixed-width titles would sit one scroll bar to the right of their
    // columns.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    head->setContentsMargins(TCommandFrame::kMargin, 0, TCommandFrame::kMargin + bar, 0);
    head->setSpacing(TCommandFrame::kSpacing);
    cxCheckBoxChooseAll = new QCheckBox;
    TrText(cxCheckBoxChooseAll, "resCptChooseAll");
    cxCheckBoxChooseAll->setObjectName(QStringLiteral("cxCheckBoxChooseAll"));
    cxLabelHex = TrLabel("resCptHex");
    cxLabelHex->setObjectName(QStringLiteral("cxLabelHex"));
    cxLabelHex->setFixedWidth(TCommandFrame::kFlagWidth);
    cxCheckBoxEnterAll = new QCheckBox;
    TrText(cxCheckBoxEnterAll, "resCptEnter");
    cxCheckBoxEnterAll->setObjectName(QStringLiteral("cxCheckBoxEnterAll"));
    // This box spans the flag column, one spacing and kNoWidth, so it sits over that whole stretch
    // of each row.
    cxCheckBoxEnterAll->setFixedWidth(TCommandFrame::kFlagWidth + TCommandFrame::kSpacing + TCommandFrame::kNoWidth);
    cxlabelDelay = TrLabel("resCptDelayMs");
    cxlabelDelay->setObjectName(QStringLiteral("cxlabelDelay"));
    cxlabelDelay->setFixedWidth(TCommandFrame::kDelayWidth);
    // Stretch 1 lets the choose-all box take the width left over; the fixed-width titles stay on
    // the right.
    head->addWidget(cxCheckBoxChooseAll, 1);
    head->addWidget(cxLabelHex);
    head->addWidget(cxCheckBoxEnterAll);
    head->addWidget(cxlabelDelay);
    lay->addLayout(head);

    rowsScroll = new QScrollArea;
    rowsScroll->setObjectName(QStringLiteral("RzPanel1Scroll"));
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    RzPanel1 = new QWidget;
    RzPanel1->setObjectName(QStringLiteral("RzPanel1"));
    auto *rowsLay = new QVBoxLayout(RzPanel1);
    rowsLay->setContentsMargins(0, 0, 0, 0);
    rowsLay->setSpacing(0);
    // The stretch keeps the rows packed at the top; CreateRows inserts rows above it.
    rowsLay->addStretch(1);
    rowsScroll->setWidget(RzPanel1);
    lay->addWidget(rowsScroll, 1);

    // Stop starts disabled, matching SetRunning(false).
    cxButtonStop->setEnabled(false);
    connect(cxCheckBoxChooseAll, &QCheckBox::clicked, this, &TScriptPanel::cxCheckBoxChooseAllClick);
    connect(cxCheckBoxEnterAll, &QCheckBox::clicked, this, &TScriptPanel::cxCheckBoxEnterAllClick);
    connect(cxButtonClearall, &QPushButton::clicked, this, &TScriptPanel::CmdRowsClear);
}

void TScriptPanel::CreateRows()
{
    // The old frames go first, so calling this twice still leaves exactly kScriptRowCount rows.
    DestroyRows();
    auto *rowsLay = static_cast<QVBoxLayout *>(RzPanel1->layout());
    for (int key = 0; key < kScriptRowCount; ++key) {
        auto *frame = new TCommandFrame(key, RzPanel1);
        // Added at the bottom, above the closing stretch.
        rowsLay->insertWidget(rowsLay->count() - 1, frame);
        FFrameDictionary.insert(key, frame);
    }
}

void TScriptPanel::DestroyRows()
{
    // Deleting each frame also takes it out of the rows layout; the map is then cleared so no
    // dangling pointers remain.
    qDeleteAll(FFrameDictionary);
    FFrameDictionary.clear();
}

TScriptRows TScriptPanel::Rows() const
{
    // The result starts empty, so keys that have no frame, for example before CreateRows, come
    // back as empty rows.
    TScriptRows rows = ScriptRowsEmpty();
    for (auto it = FFrameDictionary.cbegin(); it != FFrameDictionary.cend(); ++it)
        rows[it.key()] = it.value()->Row();
    return rows;
}

void TScriptPanel::SetRows(const TScriptRows &ARows)
{
    // Keys beyond ARows get an empty row. For example, 10 rows given to 24 frames fill keys 0 to 9
    // and clear keys 10 to 23.
    for (auto it = FFrameDictionary.cbegin(); it != FFrameDictionary.cend(); ++it)
        it.value()->SetRow(it.key() < ARows.size() ? ARows[it.key()] : TrScriptRow{});
}

void TScriptPanel::CmdRowsClear()
{
    SetRows(ScriptRowsEmpty());
}

void TScriptPanel::SetRunning(bool AbRunning)
{
    cxButtonRun->setEnabled(!AbRunning);
    cxButtonStop->setEnabled(AbRunning);
}

void TScriptPanel::cxCheckBoxChooseAllClick()
{
    // Connected to clicked, so this runs only when the user clicks the box, not when code sets it.
    // Every row's choose box follows the new state.
    for (TCommandFrame *f : std::as_const(FFrameDictionary))
        f->ChooseBox()->setChecked(cxCheckBoxChooseAll->isChecked());
}

void TScriptPanel::cxCheckBoxEnterAllClick()
{
    for (TCommandFrame *f : std::as_const(FFrameDictionary))
        f->EnterBox()->setChecked(cxCheckBoxEnterAll->isChecked());
}

bool TScriptPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A press on the combo or on its line edit is swallowed and reported as fileBoxPressed. The
    // drop-down and the edit never see it.
    if ((AWatched == cxComboBoxImport || AWatched == cxComboBoxImport->lineEdit())
        && AEvent->type() == QEvent::MouseButtonPress) {
        emit fileBoxPressed();
        return true;
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}
