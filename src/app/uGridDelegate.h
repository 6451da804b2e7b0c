#pragma once
// How the parameter grid draws its rows and edits its cells. A command row
// holds its editor cells one under the other, in both columns: the header part
// shows the cell's image and caption, the value part the cell's editor look
// (text, a drop-down arrow, or the radio items in two columns), and a ","
// at the bottom right of each part but the last stands for the separator the
// values travel with. Stacked rather than side by side, every caption and
// value keeps a readable width however many parameters a command has. A click on a
// radio item chooses it at once; text and drop-down cells get an in-place
// editor for the one cell that was clicked.

#include <QStyledItemDelegate>
#include <vector>

class TParamGrid;
struct TGridCell;
class TGridRow;

namespace GridLayout {
// Room at the right of a value part for the "," separator.
inline constexpr int kSepWidth = 12;
// Height of one line of a row.
int LineHeight(const QFontMetrics &AFm);
// Part i of a row's column rectangle: the lines of cell i.
QRect CellPart(const QRect &AFull, const TGridRow &ARow, int AiIndex, int AiLineHeight);
// Lines of the whole row.
int RowLines(const TGridRow &ARow);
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
