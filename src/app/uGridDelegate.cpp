/*
 * Paints each cell of the parameter grid and supplies its editors, reading the row or cell behind
 * an index through the model's RowRole and CellRole pointers. paint lays down category colours,
 * grid lines and a drop-down arrow. createEditor picks a combo, a TRadioChoices or a line edit
 * from the cell's Editor kind. setEditorData fills it from ValueText without overwriting typing in
 * progress, and setModelData writes the editor's text back with setData in EditRole. Combo and
 * radio editors commit and close themselves on a choice; line edits end through the view's usual
 * keys.
 */
#include "app/uGridDelegate.h"

#include "app/uGridRows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QStyle>

namespace {

const QColor kHeaderBg(246, 246, 246);
const QColor kCatgBg(232, 236, 244);
const QColor kGridLine(214, 214, 214);

// Null when the index is not a row: a cell's index answers RowRole with an empty variant, which
// converts to a null pointer, and CellOf behaves the same way for rows.
const TGridRow *RowOf(const QModelIndex &i)
{
    return static_cast<const TGridRow *>(i.data(TParamGridModel::RowRole).value<void *>());
}

const TGridCell *CellOf(const QModelIndex &i)
{
    return static_cast<const TGridCell *>(i.data(TParamGridModel::CellRole).value<void *>());
}

// The radio choices of one value, side by side. The keys that end an edit
// (Tab, Shift+Tab, Enter, Escape) reach the buttons first; they are passed on
// to this widget, where the view's editor handling (the delegate's event
// filter) sees them.
class TRadioChoices : public QWidget {
public:
    TRadioChoices(const QStringList &AItems, QWidget *AParent) : QWidget(AParent), FGroup(new QButtonGroup(this))
    {
        setObjectName(QStringLiteral("gridRadioChoices"));
        // A filled background keeps the cell's painted text from showing through between the
        // buttons.
        setAutoFillBackground(true);
        auto *lay = new QHBoxLayout(this);
        lay->setContentsMargins(4, 0, 4, 0);
        lay->setSpacing(12);
        for (const QString &item : AItems) {
            auto *b = new QRadioButton(item, this);
            b->installEventFilter(this);
            FGroup->addButton(b);
            lay->addWidget(b);
        }
        lay->addStretch(1);
        // Focus given to the editor lands on the first button until SetValue moves it to the
        // checked one.
        if (!FGroup->buttons().isEmpty())
            setFocusProxy(FGroup->buttons().first());
    }
    QButtonGroup *Group() const { return FGroup; }
    QString Value() const { return FGroup->checkedButton() ? FGroup->checkedButton()->text() : QString(); }
    bool HasValue() const { return FGroup->checkedButton() != nullptr; }
    // Checks the button whose caption equals AsValue; a value that matches no button leaves the
    // group unchanged.
    void SetValue(const QString &AsValue)
    {
        for (QAbstractButton *b : FGroup->buttons())
            if (b->text() == AsValue) {
                b->setChecked(true);
                setFocusProxy(b);
            }
    }

protected:
    bool eventFilter(QObject *AObj, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape || key == Qt::Key_Return
                || key == Qt::Key_Enter) {
                const auto *ke = static_cast<QKeyEvent *>(AEvent);
                // The key is re-sent as a fresh copy to this widget and swallowed at the button,
                // so the button does not act on it itself.
                QKeyEvent copy(QEvent::KeyPress, ke->key(), ke->modifiers(), ke->text());
                QCoreApplication::sendEvent(this, &copy);
                return true;
            }
        }
        return QWidget::eventFilter(AObj, AEvent);
    }

private:
    QButtonGroup *FGroup;
};

} // namespace

TGridDelegate::TGridDelegate(QObject *AParent) : QStyledItemDelegate(AParent) {}

int TGridDelegate::LineHeight(const QFontMetrics &AFm)
{
    // At least 28 pixels, otherwise the font height plus 10: a 13-pixel font gives 28, a 22-pixel
    // font gives 32.
    return std::max(AFm.height() + 10, 28);
}

QSize TGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(std::max(s.height(), LineHeight(option.fontMetrics)));
    return s;
}

void TGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TGridRow *row = RowOf(index);
    const TGridCell *cell = CellOf(index);
    // An index that carries neither pointer is left unpainted.
    if (!row && !cell)
        return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const bool header = index.column() == 0;
    painter->save();
    // Command rows skip this branch and are drawn per column below, like parameter cells.
    if (row && row->Kind != grkCommand) {
        // Header, device and category rows: one caption over both columns.
        painter->fillRect(opt.rect, kCatgBg);
        opt.backgroundBrush = Qt::NoBrush;
        // Selection and focus highlights are dropped so a caption row keeps its category colour
        // while current.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        const TGridStyleLook look = GridStyleLook(row->HeaderStyle);
        if (look.Text.isValid())
            opt.palette.setColor(QPalette::Text, look.Text);
    } else if (header) {
        // Captions sit on the header colour, values on the view's.
        painter->fillRect(opt.rect, row ? kCatgBg.lighter(104) : kHeaderBg);
    }
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    // A drop-down value says so before its editor is open.
    if (cell && !header && cell->Editor == ceCombo && !cell->Row->bReadOnly) {
        QStyleOption arrow;
        const int h = std::min(opt.rect.height(), 16);
        // A square of at most 12 pixels, 2 pixels in from the right and centred vertically: in a
        // 28-pixel cell h is 16, so the box is 12 by 12 and starts 18 pixels left of the right
        // edge.
        arrow.rect = QRect(opt.rect.right() - h - 2, opt.rect.center().y() - h / 2 + 1, h - 4, h - 4);
        arrow.palette = opt.palette;
        arrow.state = QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, opt.widget);
    }
    painter->setPen(kGridLine);
    painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    // The divider after the caption column is drawn only for cells and command rows, whose two
    // columns hold different things; caption rows span both.
    if (header && (cell || (row && row->Kind == grkCommand)))
        painter->drawLine(opt.rect.topRight(), opt.rect.bottomRight());
    painter->restore();
}

QWidget *TGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const TGridCell *cell = CellOf(index);
    // Only the value column of a cell the model marks editable gets an editor; returning null
    // keeps the view from editing.
    if (!cell || index.column() != 1 || !(index.flags() & Qt::ItemIsEditable))
        return nullptr;
    // The const signature forces the cast, because the lambdas below emit the delegate's signals.
    auto *self = const_cast<TGridDelegate *>(this);
    QWidget *editor = nullptr;
    switch (cell->Editor) {
    case ceCombo: {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("gridComboEditor"));
        combo->setEditable(true);
        // Typed text becomes the value but is never added to the list of choices.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(cell->Items);
        combo->setFrame(false);
        // A choice from the list is the edit; typed text ends with Enter or Tab.
        connect(combo, &QComboBox::activated, self, [self, combo] {
            emit self->commitData(combo);
            emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        editor = combo;
        break;
    }
    case ceRadio: {
        auto *radios = new TRadioChoices(cell->Items, parent);
        // A click is the edit; the editor closes so that the cell shows what
        // became of it (a value that was not written goes back).
        connect(radios->Group(), &QButtonGroup::buttonClicked, self, [self, radios] {
            emit self->commitData(radios);
            emit self->closeEditor(radios, QAbstractItemDelegate::NoHint);
        });
        editor = radios;
        break;
    }
    case ceText:
    case ceOther: {
        auto *line = new QLineEdit(parent);
        line->setObjectName(QStringLiteral("gridTextEditor"));
        line->setFrame(false);
        editor = line;
        break;
    }
    }
    // Every editor shows the parameter's hint as its tooltip.
    editor->setToolTip(cell->sHint);
    return editor;
}

void TGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const TGridCell *cell = CellOf(index);
    if (!cell)
        return;
    // A reply for the value being edited must not overwrite what the user
    // has typed so far.
    const QLineEdit *typed = qobject_cast<QLineEdit *>(editor);
    // For a combo the typed text lives in its line edit; radio choices have no typing, so they are
    // always refreshed.
    if (auto *c = qobject_cast<QComboBox *>(editor))
        typed = c->lineEdit();
    if (typed && typed->isModified())
        return;
    const QString value = cell->ValueText();
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // An exact match also selects the list entry; the edit text is set either way, so a value
        // outside the list still shows.
        const int i = combo->findText(value, Qt::MatchExactly);
        if (i >= 0)
            combo->setCurrentIndex(i);
        combo->setEditText(value);
        // Selecting all lets the first keystroke replace the old value.
        combo->lineEdit()->selectAll();
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setText(value);
        line->selectAll();
    } else if (auto *radios = dynamic_cast<TRadioChoices *>(editor)) {
        radios->SetValue(value);
    }
}

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QString text;
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        text = combo->currentText();
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        text = line->text();
    else if (auto *radios = dynamic_cast<TRadioChoices *>(editor)) {
        // No checked button means no choice was made, so nothing is written and the cell keeps its
        // value.
        if (!radios->HasValue())
            return;
        text = radios->Value();
    } else
        return;
    // The model's setData decides what happens to the text; a refused write is not reported back
    // to the editor.
    model->setData(index, text, Qt::EditRole);
}

void TGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    // One pixel is left free at the top and bottom, where the grid line is painted.
    editor->setGeometry(option.rect.adjusted(0, 1, 0, -1));
}
