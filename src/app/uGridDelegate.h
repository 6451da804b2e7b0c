#pragma once
// How the parameter grid draws its rows and which editor a value gets. One
// delegate for the whole tree: header, device and category rows draw one
// caption over both columns; a command row its word and the values as they
// travel; a parameter its caption and value. A value's editor follows the
// parameter's kind: a drop-down that also takes typed text, a row of radio
// choices, or a line of text. The editor hands its value to the model
// (setData); what an edit causes is decided there, not here.

#include <QStyledItemDelegate>

class TGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TGridDelegate(QObject *AParent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // Height of one grid line: room for an editor.
    static int LineHeight(const QFontMetrics &AFm);
};
