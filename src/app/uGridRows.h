#pragma once
// The rows of the parameter grid as data: what each row is, its name, caption,
// hint, image and styles, and for a command row one cell per command
// parameter, bound to that parameter. TParamGridModel presents them to a
// QTreeView as a tree in two columns (0 captions, 1 values): header, device and
// category rows; under a category its command rows, then its sub-categories;
// under a command row one item per parameter, whose value (column 1) is what
// the delegate edits and setData changes.
//
// Rows are found again only by name, compared without regard to the case of
// ASCII letters; a name is "cxGrid_Catg_" + category, "cxGrid_Cmd_" + command
// word, "cxGrid_Devs_SelectedCount" or the device row's name.

#include "catalog/uRowNames.h"
#include "catalog/uCatalogRules.h"
#include "support/uErrors.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class TOdrParam;

enum TGridRowKind { grkDevsHeader, grkDevice, grkCategory, grkCommand };

// The grid's styles; cxStyleNone is "no style set".
enum TGridStyle {
    cxStyleNone,
    cxStyleImp,                // bold, red text: the selected-devices header
    cxStyleCatgDef,            // bold, 13 px, dark blue: device and category headers
    cxStyleWaitQueryResult,    // light yellow: a read is pending
    cxStyleQueryResultSuccess, // default look
    cxStyleQueryResultFailure, // red: the read failed or timed out
    cxStyleUnExecuted          // default look
};

// How a style looks. Background and text colour are invalid when the style
// leaves them to the view.
struct TGridStyleLook {
    QColor Background;
    QColor Text;
    bool bBold = false;
    int iPixelSize = 0; // 0: the view's font size
};
TGridStyleLook GridStyleLook(TGridStyle AStyle);
// The tool tip's note on a read-only command's values.
QString GridReadOnlyNote();

// The editor a cell gets (TCellEditor, CellEditorOf, ComboItemsOf,
// RadioItemsOf) follows the catalog's rules in catalog/uCatalogRules.h.

class TGridRow;

// What the model's items point to: a row or one of a command row's cells.
struct TGridItem {
    enum TItemKind { ikRow, ikCell };
    explicit TGridItem(TItemKind AKind) : ItemKind(AKind) {}
    const TItemKind ItemKind;
};

// A value the user changed: on its way to the module, or not written (the
// cell then shows the module's value again and says why until the next read).
enum TCellMark { cmNone, cmPending, cmNotWritten };

struct TGridCell : TGridItem {
    TGridCell() : TGridItem(ikCell) {}
    TGridRow *Row = nullptr;
    TOdrParam *Param = nullptr; // the bound parameter; the device's order owns it
    QString sCaption;
    QString sHint;
    QString sParamType;
    TCellEditor Editor = ceOther;
    QStringList Items;
    QVariant Value; // null (invalid) or a QString
    // The value the module holds as far as we know: the default until the
    // first read, then what it answered or took. A value that was not
    // written goes back to it.
    QVariant ModuleValue;
    TCellMark Mark = cmNone;
    QString sMarkReason;
    int iImage = -1;
    int iIndex = 0; // position in its row

    QString ValueText() const { return Value.isValid() ? Value.toString() : QString(); }
};

class TGridRow : public TGridItem {
public:
    TGridRow() : TGridItem(ikRow) {}
    TGridRowKind Kind = grkCategory;
    QString sName;
    // A command row's command word, as the catalog spells it.
    QString sCmdWord;
    QString sCaption;
    QString sHint;
    int iImage = -1;
    TGridStyle HeaderStyle = cxStyleNone;
    TGridStyle ContentStyle = cxStyleNone;
    bool bFocusable = true;
    // A command the module reports but does not take (version, MAC, link
    // states): shown, never edited or set.
    bool bReadOnly = false;
    // The row's own expanded state (a category); the view mirrors it.
    bool bExpanded = true;

    TGridRow *Parent() const { return FParent; } // nullptr at the top level
    int IndexInParent() const { return FIndex; }
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TGridRow *Child(int i) const { return FChildren.at(static_cast<size_t>(i)).get(); }
    int CellCount() const { return static_cast<int>(FCells.size()); }
    TGridCell *Cell(int i) const { return FCells.at(static_cast<size_t>(i)).get(); }
    TGridCell *AddCell();
    // True when the row lies anywhere below ARow.
    bool IsBelow(const TGridRow *ARow) const;

private:
    friend class TParamGridModel;
    TGridRow *FParent = nullptr;
    int FIndex = 0;
    std::vector<std::unique_ptr<TGridRow>> FChildren;
    std::vector<std::unique_ptr<TGridCell>> FCells;
};

// A row name holds only letters and decimal digits of any script and "_"
// (IsValidRowName); names compare without regard to the case of ASCII letters
// only (RowNameKey). Both are catalog rules, in catalog/uCatalogRules.h.

// A catalog name that cannot be a row name: the build stops with this.
class EGridRowName : public EMirdoError {
public:
    EGridRowName(const QStringList &AsBadNames, const QString &AsMsg) : EMirdoError(AsMsg), FBadNames(AsBadNames) {}
    const QStringList &BadNames() const { return FBadNames; }

private:
    QStringList FBadNames;
};

// The language captions are shown in. iLocale 0 means no current language
// (English captions); 1033 English; 2052 Chinese; any other locale looks
// captions up in its own table and adds the keys it is missing, with the
// English caption as the value, so that translators find them.
struct TGridLang {
    int iLocale = 0;
    std::function<QString(const QString &AsKey)> Lookup; // null QString when missing
    std::function<void(const QString &AsKey, const QString &AsValue)> Add;
};
QString GridCaption(const TGridLang &ALang, const QString &AsKey, const QString &AsEn, const QString &AsZh);

class TParamGridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Extra item roles: the row of a row item, the cell of a cell item (as void *).
    enum { RowRole = Qt::UserRole + 1, CellRole };

    explicit TParamGridModel(QObject *AParent = nullptr);
    ~TParamGridModel() override;

    // Item access: RowOf gives null for a cell's item, CellOf for a row's.
    TGridRow *RowOf(const QModelIndex &AIndex) const;
    TGridCell *CellOf(const QModelIndex &AIndex) const;
    QModelIndex IndexOf(const TGridRow *ARow, int AiColumn = 0) const;
    QModelIndex IndexOf(const TGridCell *ACell, int AiColumn) const;
    TGridRow *RowByName(const QString &AsName) const;
    // Every row, in creation order.
    const std::vector<TGridRow *> &Rows() const { return FOrder; }
    int TopCount() const { return FRoot->ChildCount(); }
    TGridRow *Top(int i) const { return FRoot->Child(i); }

    // A batch of changes shown at once when it ends (also on failure).
    void BeginBuild();
    void EndBuild();
    bool IsBuilding() const { return FbBuilding; }

    void Clear();
    // Appends a row under AParent (nullptr: the top level).
    TGridRow *AddRow(TGridRow *AParent, TGridRowKind AKind, const QString &AsName);
    void MoveToFront(TGridRow *ARow);
    // Inside a build: every row lists its command rows before its other rows,
    // each group in creation order (the top level keeps its order).
    void CommandsFirst();
    // Tell the view that a row (with its cells) or one cell looks different.
    void RowChanged(const TGridRow *ARow);
    void CellChanged(const TGridCell *ACell);

    // Where an edit of a value ends (setData): the grid's editing event.
    std::function<void(TGridCell *ACell, const QVariant &AValue)> OnCellEdited;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A cell's value (column 1, edit role): a change is handed to
    // OnCellEdited; the same value again, or a read-only command, is no edit.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    static const TGridItem *ItemOf(const QModelIndex &AIndex);
    QVariant RowData(const TGridRow &ARow, int AiColumn, int AiRole) const;
    QVariant CellData(const TGridCell &ACell, int AiColumn, int AiRole) const;
    void Renumber(TGridRow *AParent);

    std::unique_ptr<TGridRow> FRoot;
    std::vector<TGridRow *> FOrder;
    QHash<QString, TGridRow *> FByName;
    bool FbBuilding = false;
};
