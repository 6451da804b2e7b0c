#pragma once
// The parameter grid: one device's parameters as a tree. At the top the
// selected-devices header row and the device row; below the device row the
// catalog's categories, collapsible, each listing its commands before its
// sub-categories; under a command its parameters, one line each with the
// value's editor, bound to the parameter of the device's query order. Replies
// (DoRcvQuery) and edits find their way between grid and orders through that
// binding.
//
// The grid only displays and forwards: what an edit or an expander click
// causes (set orders, reads) is decided by whoever registers the callbacks,
// normally TParamWorkflows.

#include "app/uGridRows.h"

#include <QTreeView>

class ISend;
class TDevice;
class TDmDatabase;
class TRichEditCtrl;
class TGridDelegate;
class TCatalogSnapshot;
struct TrCatalogCatg;

class TParamGrid : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kImgDevice = 0, kImgDevsHeader = 1, kImgExportOff = 4, kImgExportOn = 5,
                         kImgLastHit = 6, kImgSetAll = 7;

    explicit TParamGrid(QWidget *AParent = nullptr);
    ~TParamGrid() override;

    // What the grid reads from; any may be null (the grid then shows less).
    void SetSend(ISend *ASend) { FSend = ASend; }
    void SetCatalog(TDmDatabase *ADb) { FDb = ADb; }
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }
    void SetLanguage(TGridLang ALang) { FLang = std::move(ALang); }
    ISend *Send() const { return FSend; }
    TRichEditCtrl *MainLog() const { return FMainLog; }

    TParamGridModel *GridModel() const { return FModel; }

    // Row lookups.
    TGridRow *GridRowByName(const QString &AsName) const { return FModel->RowByName(AsName); }
    static QString GetsCmdWordByGridRow(const TGridRow *ARow);
    static QString GetsParamsByGridRow(const TGridRow *ARow);
    static bool GetCmdRowVisiable(const TGridRow *ARow);
    // Every row in creation order.
    const std::vector<TGridRow *> &Rows() const { return FModel->Rows(); }

    // Clears the grid and builds it for ADev from the device's orders and the
    // catalog's snapshot: categories where the snapshot places them, one row
    // per query order under its category's row, cells with the editors and
    // choices the snapshot parsed. No device: the grid stays empty. A category
    // name or command word that cannot be a row name throws EGridRowName
    // naming every such name, and the grid stays empty; catalog failures throw
    // ECatalogError.
    void GridRowsBuild(TDevice *ADev);
    // The same from a snapshot given (tests, benchmarks, callers that already
    // hold one).
    void GridRowsBuild(TDevice *ADev, const TCatalogSnapshot &ASnap);
    // Creates or refreshes the selected-devices header row.
    void GridDevsRowUpdate();
    // After a change of language: the captions of the rows built for ADev
    // (header, device row, categories, parameters) in the current language;
    // values, marks and the bound orders stay as they are.
    void GridCaptionsUpdate(TDevice *ADev);
    // The device row's caption: the module named as the list names it.
    static QString DevRowCaption(const TDevice *ADev);
    // Removes every row.
    void ClearRows();

    // Display changes made by the workflows.
    void SetRowContentStyle(TGridRow *ARow, TGridStyle AStyle);
    void SetCellValue(TGridCell *ACell, const QVariant &AValue);
    void SetCellImage(TGridCell *ACell, int AiImage);
    // Marks a value (pending, not written with its reason, or nothing).
    void SetCellMark(TGridCell *ACell, TCellMark AMark, const QString &AsReason = QString());
    // Focuses the row and scrolls it into view while a read is followed.
    void FocusRow(TGridRow *ARow);
    void SetRowExpanded(TGridRow *ARow, bool AbExpanded);

    // An editor is open on a value.
    bool IsEditing() const { return state() == EditingState; }

    // A read starts: its answers are followed (FocusRow) until the user
    // scrolls, clicks, types or edits in the grid.
    void FollowRead() { FbFollowRead = true; }
    bool IsFollowingRead() const { return FbFollowRead; }

    // An edit by the user: stores the value and, when it differs from the
    // cell's value, runs the editing event. The model's setData ends here.
    void CommitCellEdit(TGridCell *ACell, const QVariant &AValue);

    // A cell's item (column 0 caption, 1 value), where the view shows it
    // (viewport coordinates), and the cell under a viewport position.
    QModelIndex CellIndex(const TGridCell *ACell, int AiColumn) const { return FModel->IndexOf(ACell, AiColumn); }
    QRect CellRect(const TGridCell *ACell, int AiColumn) const { return visualRect(CellIndex(ACell, AiColumn)); }
    TGridCell *CellAt(const QPoint &APos, int *AiColumn = nullptr) const;

    // Export selection (set by the export workflow): clicks then toggle the
    // first cell's export mark instead of marking the clicked cell.
    bool bExportSelecting = false;

    // Mouse state.
    TGridRow *FExpandCagtRow = nullptr; // category row pressed on its expander
    TGridRow *FPrevHitCagtRow = nullptr;
    TGridRow *FPrevHitCmdRow = nullptr;
    TGridCell *FPrevHitEdt = nullptr;

    // Callbacks. OnCatgRowExpanderClicked: the expander of a category row was
    // clicked (it has already opened or closed). OnParamEdited: the editing
    // event has stored an edit. OnDevsRowUpdated: the header row was
    // refreshed; the argument tells whether any device is selected.
    // OnExportMarksChanged: an export mark was toggled.
    std::function<void(TGridRow *ARow)> OnCatgRowExpanderClicked;
    std::function<void(TGridRow *ARow, TGridCell *ACell)> OnParamEdited;
    std::function<void(bool AbAnySelected)> OnDevsRowUpdated;
    std::function<void()> OnExportMarksChanged;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    // Tab and Shift+Tab go from value to value, across commands and
    // categories, skipping captions and read-only values.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    using QTreeView::edit;
    // Keyboard editing on a caption edits its value: on a command's row the
    // value clicked last in it, else its first.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    // The editing event: P's changed value, then OnParamEdited.
    void cxVerticalGridParamsEditValueChanged(TGridCell *ACell);
    void ApplyViewState();
    void ClearMouseState();
    bool IsOnExpander(const QPoint &APos, TGridRow **ARow) const;
    void AddCategoryRow(TGridRow *ARow, const TrCatalogCatg &ACatg);
    void AddCommandRow(class TQueryOrder &AOrder, const TCatalogSnapshot &ASnap);
    // The next (or previous) value that takes an edit, in the order shown.
    QModelIndex NextValue(const QModelIndex &AFrom, bool AbForward) const;
    // The user moved the view: a read no longer pulls it along.
    void StopFollowing() { FbFollowRead = false; }

    TParamGridModel *FModel;
    TGridDelegate *FDelegate;
    ISend *FSend = nullptr;
    TDmDatabase *FDb = nullptr;
    TRichEditCtrl *FMainLog = nullptr;
    TGridLang FLang;
    bool FbFollowRead = false;
    bool FbFocusing = false; // FocusRow is moving the view
};
