#include "app/uGridDelegate.h"

#include "app/uImages.h"
#include "app/uParamGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>

namespace {

const QColor kHeaderBg(246, 246, 246);
const QColor kCatgBg(232, 236, 244);
const QColor kGridLine(214, 214, 214);
const char *const kCellProp = "gridCellIndex";

TGridRow *RowOf(const QModelIndex &i)
{
    return static_cast<TGridRow *>(i.data(TParamGridModel::RowRole).value<void *>());
}

QFont StyleFont(const QFont &base, TGridStyle s)
{
    const TGridStyleLook look = GridStyleLook(s);
    QFont f = base;
    if (look.bBold || look.iPixelSize > 0)
        f.setFamily(QStringLiteral("Tahoma"));
    f.setBold(look.bBold);
    if (look.iPixelSize > 0)
        f.setPixelSize(look.iPixelSize);
    return f;
}

} // namespace

namespace GridLayout {

int LineHeight(const QFontMetrics &AFm)
{
    return std::max(AFm.height() + 10, 28);
}

QRect CellPart(const QRect &AFull, const TGridRow &ARow, int AiIndex, int AiLineHeight)
{
    int top = 0;
    for (int i = 0; i < AiIndex && i < ARow.CellCount(); ++i)
        top += CellLines(*ARow.Cell(i));
    const int lines = AiIndex < ARow.CellCount() ? CellLines(*ARow.Cell(AiIndex)) : 1;
    return QRect(AFull.left(), AFull.top() + top * AiLineHeight, AFull.width(), lines * AiLineHeight);
}

int RowLines(const TGridRow &ARow)
{
    int lines = 0;
    for (int i = 0; i < ARow.CellCount(); ++i)
        lines += CellLines(*ARow.Cell(i));
    return std::max(lines, 1);
}

int CellLines(const TGridCell &ACell)
{
    if (ACell.Editor != ceRadio)
        return 1;
    return std::max<int>(1, int((ACell.Items.size() + 1) / 2));
}

QRect RadioItemRect(const QRect &APart, int AiItem, int AiLineHeight)
{
    const int half = APart.width() / 2;
    const int col = AiItem % 2;
    const int line = AiItem / 2;
    return QRect(APart.left() + col * half, APart.top() + line * AiLineHeight,
                 col == 0 ? half : APart.width() - half, AiLineHeight);
}

QRect ComboButtonRect(const QRect &APart, int AiLineHeight)
{
    const int w = 18;
    return QRect(APart.right() - w + 1, APart.top() + 3, w - 2, AiLineHeight - 6);
}

} // namespace GridLayout

TGridDelegate::TGridDelegate(TParamGrid *AGrid) : QStyledItemDelegate(AGrid), FGrid(AGrid) {}

QSize TGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TGridRow *row = RowOf(index);
    const int lh = GridLayout::LineHeight(option.fontMetrics);
    const int lines = row && row->Kind == grkCommand ? GridLayout::RowLines(*row) : 1;
    return QSize(100, lh * lines);
}

void TGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TGridRow *row = RowOf(index);
    if (!row)
        return;
    painter->save();
    if (row->Kind != grkCommand) {
        // Header, device and category rows: one caption over both columns.
        painter->fillRect(option.rect, kCatgBg);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.font = StyleFont(option.font, row->HeaderStyle);
        opt.backgroundBrush = Qt::NoBrush;
        opt.state &= ~QStyle::State_Selected;
        opt.state &= ~QStyle::State_HasFocus;
        const TGridStyleLook look = GridStyleLook(row->HeaderStyle);
        if (look.Text.isValid())
            opt.palette.setColor(QPalette::Text, look.Text);
        QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    } else if (index.column() == 0) {
        PaintHeader(painter, option, *row);
    } else {
        PaintValues(painter, option, *row);
    }
    painter->setPen(kGridLine);
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    if (index.column() == 0 && row->Kind == grkCommand)
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

void TGridDelegate::PaintHeader(QPainter *p, const QStyleOptionViewItem &opt, const TGridRow &row) const
{
    p->fillRect(opt.rect, kHeaderBg);
    const int lh = GridLayout::LineHeight(opt.fontMetrics);
    const int n = row.CellCount();
    p->setFont(opt.font);
    for (int k = 0; k < n; ++k) {
        const TGridCell &cell = *row.Cell(k);
        const QRect whole = GridLayout::CellPart(opt.rect, row, k, lh);
        QRect part = whole.adjusted(4, 0, -2, 0);
        part.setHeight(lh);
        if (cell.iImage >= 0) {
            const QPixmap pm = GridImage(cell.iImage);
            p->drawPixmap(part.left(), part.top() + (lh - pm.height()) / 2, pm);
            part.setLeft(part.left() + pm.width() + 2);
        }
        p->setPen(opt.palette.color(QPalette::Text));
        const QString text = opt.fontMetrics.elidedText(cell.sCaption, Qt::ElideRight, part.width());
        p->drawText(part, Qt::AlignVCenter | Qt::AlignLeft, text);
        if (k + 1 < n) {
            p->setPen(QPen(kGridLine, 1, Qt::DotLine));
            p->drawLine(whole.left() + 4, whole.bottom(), whole.right() - 4, whole.bottom());
        }
    }
    if (opt.state & QStyle::State_Selected) {
        p->setPen(QPen(opt.palette.color(QPalette::Highlight), 2));
        p->drawRect(opt.rect.adjusted(1, 1, -1, -1));
    }
}

void TGridDelegate::PaintValues(QPainter *p, const QStyleOptionViewItem &opt, const TGridRow &row) const
{
    const TGridStyleLook look = GridStyleLook(row.ContentStyle);
    p->fillRect(opt.rect, look.Background.isValid() ? look.Background : opt.palette.color(QPalette::Base));
    const int lh = GridLayout::LineHeight(opt.fontMetrics);
    const int n = row.CellCount();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    const QColor textColour = look.Text.isValid() ? look.Text : opt.palette.color(QPalette::Text);
    p->setFont(opt.font);
    for (int k = 0; k < n; ++k) {
        const TGridCell &cell = *row.Cell(k);
        const QRect whole = GridLayout::CellPart(opt.rect, row, k, lh);
        const QRect part = whole.adjusted(0, 0, -GridLayout::kSepWidth, 0);
        switch (cell.Editor) {
        case ceRadio:
            for (int j = 0; j < cell.Items.size(); ++j) {
                const QRect r = GridLayout::RadioItemRect(part, j, lh);
                QStyleOptionButton b;
                b.rect = r.adjusted(4, 0, -2, 0);
                b.text = opt.fontMetrics.elidedText(cell.Items.at(j), Qt::ElideRight, b.rect.width() - 24);
                b.state = QStyle::State_Enabled
                          | (cell.ValueText() == cell.Items.at(j) && cell.Value.isValid() ? QStyle::State_On
                                                                                          : QStyle::State_Off);
                b.palette = opt.palette;
                b.palette.setColor(QPalette::WindowText, textColour);
                b.palette.setColor(QPalette::ButtonText, textColour);
                style->drawControl(QStyle::CE_RadioButton, &b, p, opt.widget);
            }
            break;
        case ceCombo: {
            const QRect btn = GridLayout::ComboButtonRect(part, lh);
            QRect text(part.left() + 4, part.top(), btn.left() - part.left() - 6, lh);
            p->setPen(textColour);
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                        opt.fontMetrics.elidedText(cell.ValueText(), Qt::ElideRight, text.width()));
            QStyleOption arrow;
            arrow.rect = btn.adjusted(3, 4, -3, -4);
            arrow.palette = opt.palette;
            arrow.state = QStyle::State_Enabled;
            p->setPen(kGridLine);
            p->drawRect(btn);
            style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, p, opt.widget);
            break;
        }
        case ceText:
        case ceOther: {
            QRect text(part.left() + 4, part.top(), part.width() - 8, lh);
            p->setPen(textColour);
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                        opt.fontMetrics.elidedText(cell.ValueText(), Qt::ElideRight, text.width()));
            break;
        }
        }
        if (k + 1 < n) {
            // The "," that separates the values on the wire.
            const QRect gap(part.right() + 1, whole.top(), GridLayout::kSepWidth, whole.height() - 3);
            p->setPen(textColour);
            p->drawText(gap, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral(","));
            p->setPen(QPen(kGridLine, 1, Qt::DotLine));
            p->drawLine(whole.left() + 4, whole.bottom(), part.right() - 4, whole.bottom());
        }
    }
    if (opt.state & QStyle::State_Selected) {
        p->setPen(QPen(opt.palette.color(QPalette::Highlight), 2));
        p->drawRect(opt.rect.adjusted(1, 1, -1, -1));
    }
}

TGridCell *TGridDelegate::EditorCell(const QWidget *editor, const QModelIndex &index) const
{
    const TGridRow *row = RowOf(index);
    if (!row || !editor)
        return nullptr;
    const int k = editor->property(kCellProp).toInt();
    return k >= 0 && k < row->CellCount() ? row->Cell(k) : nullptr;
}

QWidget *TGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    TGridRow *row = RowOf(index);
    if (!row || row->Kind != grkCommand || row->CellCount() == 0 || index.column() != 1)
        return nullptr;
    int k = 0;
    for (int i = 0; i < row->CellCount(); ++i)
        if (row->Cell(i) == FGrid->EditCell())
            k = i;
    const TGridCell &cell = *row->Cell(k);
    QWidget *editor = nullptr;
    if (cell.Editor == ceCombo || cell.Editor == ceRadio) {
        // A radio cell reaches here only from the keyboard: a fixed list then.
        auto *combo = new QComboBox(parent);
        combo->setEditable(cell.Editor == ceCombo);
        combo->addItems(cell.Items);
        combo->setFrame(false);
        auto *self = const_cast<TGridDelegate *>(this);
        connect(combo, &QComboBox::activated, self, [self, combo] {
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        editor = combo;
    } else {
        auto *line = new QLineEdit(parent);
        line->setFrame(false);
        editor = line;
    }
    editor->setProperty(kCellProp, k);
    editor->setToolTip(cell.sHint);
    return editor;
}

void TGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const TGridCell *cell = EditorCell(editor, index);
    if (!cell)
        return;
    // A reply for the row being edited must not overwrite what the user has
    // typed so far.
    const QLineEdit *typed = qobject_cast<QLineEdit *>(editor);
    if (auto *c = qobject_cast<QComboBox *>(editor))
        typed = c->lineEdit();
    if (typed && typed->isModified())
        return;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const int i = combo->findText(cell->ValueText(), Qt::MatchExactly);
        if (combo->isEditable())
            combo->setEditText(cell->ValueText());
        if (i >= 0)
            combo->setCurrentIndex(i);
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setText(cell->ValueText());
        line->selectAll();
    }
}

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    TGridCell *cell = EditorCell(editor, index);
    if (!cell)
        return;
    QString text;
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        text = combo->isEditable() ? combo->currentText() : combo->currentText();
    else if (auto *line = qobject_cast<QLineEdit *>(editor))
        text = line->text();
    else
        return;
    // An untouched radio cell without a value stays without one.
    if (!cell->Value.isValid() && text.isEmpty())
        return;
    FGrid->CommitCellEdit(cell, text);
}

void TGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) const
{
    const TGridRow *row = RowOf(index);
    if (!row)
        return;
    const int k = editor->property(kCellProp).toInt();
    const int lh = GridLayout::LineHeight(option.fontMetrics);
    QRect part = GridLayout::CellPart(option.rect, *row, k, lh).adjusted(0, 0, -GridLayout::kSepWidth, 0);
    part.setHeight(lh);
    editor->setGeometry(part.adjusted(1, 1, -1, -1));
}

bool TGridDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                              const QModelIndex &index)
{
    const TGridRow *row = RowOf(index);
    if (event && row && row->Kind == grkCommand) {
        if (TGridCell *cell = FGrid->CellAt(event->pos())) {
            const QString tip = cell->sHint.isEmpty() ? cell->sCaption
                                                      : QStringLiteral("%1\n%2").arg(cell->sCaption, cell->sHint);
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
