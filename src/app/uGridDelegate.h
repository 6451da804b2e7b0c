#pragma once
// How the parameter grid draws its rows and edits its cells. A command row is
// cut into equal parts, one per editor cell, in both columns: the header part
// shows the cell's image and caption, the value part the cell's editor look
// (text, a drop-down arrow, or the radio items in two columns). A click on a
// radio item chooses it at once; text and drop-down cells get an in-place
// editor for the one cell that was clicked.

#include <QStyledItemDelegate>

class TParamGrid;
struct TGridCell;
class TGridRow;

namespace GridLayout {
// Gap between two cells of a row, where the "," separator is drawn.
inline constexpr int kSepWidth = 10;
// Height of one line of a row.
int LineHeight(const QFontMetrics &AFm);
// Part i of n of a row's column rectangle.
QRect CellPart(const QRect &AFull, int AiCount, int AiIndex);
// Lines a cell needs: radio items go two to a line.
int CellLines(const TGridCell &ACell);
// Rectangle of radio item j inside a cell part.
QRect RadioItemRect(const QRect &APart, int AiItem, int AiLineHeight);
// The drop-down button of a combo cell.
QRect ComboButtonRect(const QRect &APart, int AiLineHeight);
} // namespace GridLayout

class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(TParamGrid *AGrid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    void PaintHeader(QPainter *p, const QStyleOptionViewItem &opt, const TGridRow &row) const;
    void PaintValues(QPainter *p, const QStyleOptionViewItem &opt, const TGridRow &row) const;
    TGridCell *EditorCell(const QWidget *editor, const QModelIndex &index) const;

    TParamGrid *FGrid;
};
