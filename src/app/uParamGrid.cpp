/*
 * Implements the parameter tree view over TParamGridModel. GridRowsBuild clears the model, checks
 * the catalog names, and fills rows inside a BeginBuild/EndBuild bracket; ApplyViewState then
 * brings the view in line with each row's bExpanded flag. Rows keep their own state (expansion,
 * styles, values), so the setters change a row or cell and then notify the model, and the view
 * writes the user's expansion changes back into the rows. Edits reach CommitCellEdit through the
 * model's OnCellEdited, which writes the bound TOdrParam and fires OnParamEdited. Mouse, wheel,
 * key and scroll-bar actions clear the follow-read flag, and the mouse-state pointers are dropped
 * before every model reset.
 */
#include "app/uParamGrid.h"

#include "app/uDevRows.h"
#include "app/uGridDelegate.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Fixed name of the selected-devices header row; GridDevsRowUpdate looks it up by this name, so
// repeated calls reuse one row.
const QString kDevsRowName = QStringLiteral("cxGrid_Devs_SelectedCount");

// The build stops before anything is shown when a catalog name cannot be a
// row name; the message names every such name so the catalog can be fixed in
// one go.
void CheckRowNames(TDevice &ADev, const TCatalogSnapshot &ASnap)
{
    // bad lists names already reported, so a name reached twice (two categories, two words, or one
    // of each) appears once; lines holds the readable entries for the message.
    QStringList bad;
    QStringList lines;
    for (const TrCatalogCatg &c : ASnap.Catgs()) {
        const QString name = GetCatgRowName(c.sName);
        if (!IsValidRowName(name) && !bad.contains(name)) {
            bad << name;
            lines << QStringLiteral("category \"%1\" (row name %2)").arg(c.sName, name);
        }
    }
    for (int i = 0; i < ADev.Orders.Count(); ++i) {
        TOrder *o = ADev.Orders.GetItem(i);
        // Only query orders become command rows in GridRowsBuild, so only their command words are
        // checked.
        if (o->OrderClass() != TOrderClass::Query)
            continue;
        const QString word = static_cast<TQueryOrder *>(o)->sCmdWord();
        const QString name = GetCmdRowName(word);
        if (!IsValidRowName(name) && !bad.contains(name)) {
            bad << name;
            lines << QStringLiteral("command word \"%1\" (row name %2)").arg(word, name);
        }
    }
    if (bad.isEmpty())
        return;
    throw EGridRowName(bad, QStringLiteral("The catalog holds names the parameter grid cannot use: %1. "
                                           "Category names and command words may hold only letters, digits "
                                           "and \"_\"; the parameters are not shown until the catalog is corrected.")
                                .arg(lines.join(QStringLiteral("; "))));
}

} // namespace

TParamGrid::TParamGrid(QWidget *AParent)
    : QTreeView(AParent)
    , FModel(new TParamGridModel(this))
    , FDelegate(new TGridDelegate(this))
{
    setObjectName(QStringLiteral("cxVerticalGridParams"));
    setModel(FModel);
    setItemDelegate(FDelegate);
    setHeaderHidden(true);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A value opens its editor when it becomes current: by a click, by Tab.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    // Tab moves between items inside the view instead of leaving it; moveCursor narrows this to
    // editable values.
    setTabKeyNavigation(true);
    // A double-click edits instead of toggling a category, so opening and closing go through the
    // expander.
    setExpandsOnDoubleClick(false);
    setIconSize(QSize(24, 24));
    setIndentation(16);
    setMouseTracking(true);
    header()->setStretchLastSection(true);
    header()->setMinimumSectionSize(40);
    setFrameShape(QFrame::NoFrame);

    // The model is a child of this grid, so the captured pointer outlives every call the model
    // makes.
    FModel->OnCellEdited = [this](TGridCell *c, const QVariant &v) { CommitCellEdit(c, v); };
    // The row keeps its own expanded state; the view reports the user's changes.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        if (TGridRow *r = FModel->RowOf(i))
            r->bExpanded = true;
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        if (TGridRow *r = FModel->RowOf(i))
            r->bExpanded = false;
    });
    // Rows are about to be destroyed, so the mouse-state pointers are dropped before any later
    // event can reach a freed row or cell.
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { ClearMouseState(); });
    // The user working the scroll bar (drag, click, wheel over it) takes the
    // view over from a running read.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        // The guard keeps scrolling done by FocusRow from ending the follow it serves.
        if (!FbFocusing)
            StopFollowing();
    });
}

TParamGrid::~TParamGrid() = default;

// Returns empty for null, non-command rows and commands without cells, so an empty word means
// there is nothing to read into or set from.
QString TParamGrid::GetsCmdWordByGridRow(const TGridRow *ARow)
{
    // A command without parameters has nothing to read into or set from.
    if (!ARow || ARow->Kind != grkCommand || ARow->CellCount() == 0)
        return QString();
    return ARow->sCmdWord;
}

// Joins each cell's value text with commas; for example, cells 9600, 8 and N give "9600,8,N".
// Returns empty for no row or no cells, and does not check the row kind.
QString TParamGrid::GetsParamsByGridRow(const TGridRow *ARow)
{
    if (!ARow || ARow->CellCount() == 0)
        return QString();
    QStringList values;
    for (int i = 0; i < ARow->CellCount(); ++i)
        values << ARow->Cell(i)->ValueText();
    return values.join(QLatin1Char(','));
}

// A row counts as visible when every ancestor's own flag is expanded; the row's own flag and the
// view's state are not consulted. Null gives false.
bool TParamGrid::GetCmdRowVisiable(const TGridRow *ARow)
{
    if (!ARow)
        return false;
    for (const TGridRow *p = ARow->Parent(); p; p = p->Parent())
        if (!p->bExpanded)
            return false;
    return true;
}

void TParamGrid::ClearRows()
{
    FModel->Clear();
}

// Without a catalog, the grid builds from an empty snapshot: no category rows, command rows at top
// level, and editors chosen from the parameter types alone.
void TParamGrid::GridRowsBuild(TDevice *ADev)
{
    if (!ADev) {
        ClearRows();
        return;
    }
    std::shared_ptr<const TCatalogSnapshot> snap;
    if (FDb) {
        try {
            snap = FDb->Snapshot();
        } catch (...) {
            ClearRows();
            throw;
        }
    }
    GridRowsBuild(ADev, snap ? *snap : TCatalogSnapshot());
}

void TParamGrid::GridRowsBuild(TDevice *ADev, const TCatalogSnapshot &ASnap)
{
    // Clearing comes first, so a throw from CheckRowNames leaves no stale rows behind.
    ClearRows();
    if (!ADev)
        return;
    CheckRowNames(*ADev, ASnap);

    // TEnd's destructor ends the build and applies the view state on every exit, including
    // exceptions thrown while rows are added.
    FModel->BeginBuild();
    struct TEnd {
        TParamGrid *g;
        ~TEnd()
        {
            g->FModel->EndBuild();
            g->ApplyViewState();
        }
    } end{this};

    // The header row comes first; it is not spanned during the build, and ApplyViewState spans it
    // afterwards with the other non-command rows.
    GridDevsRowUpdate();

    TGridRow *devRow = FModel->AddRow(nullptr, grkDevice, GetDevRowName(ADev->DsMac));
    // Device and category rows are headers that never take focus.
    devRow->bFocusable = false;
    devRow->iImage = kImgDevice;
    devRow->HeaderStyle = cxStyleCatgDef;
    devRow->sCaption = DevRowCaption(ADev);
    devRow->sHint = ADev->DsMac;

    // Categories in catalog order, each where the snapshot places it; a row
    // is made before any row placed under it.
    const QList<TrCatalogCatg> &catgs = ASnap.Catgs();
    std::vector<TGridRow *> catgRows(static_cast<size_t>(catgs.size()), nullptr);
    for (int i = 0; i < catgs.size(); ++i) {
        const TrCatalogCatg &c = catgs.at(i);
        const TrCatgPlacement &p = c.Placement;
        TGridRow *row = nullptr;
        // A shared-row category reuses the row of the category at iParent, which is expected to be
        // an earlier index whose entry is already set.
        if (p.Place == cpSharedRow) {
            row = catgRows.at(static_cast<size_t>(p.iParent));
        } else {
            TGridRow *parent = nullptr;
            // cpDevice hangs the row under the device row, and cpParent maps iParent through
            // CatgRowIndex to the parent's row; any other place leaves the row at top level.
            if (p.Place == cpDevice)
                parent = devRow;
            else if (p.Place == cpParent)
                parent = catgRows.at(static_cast<size_t>(ASnap.CatgRowIndex(p.iParent)));
            row = FModel->AddRow(parent, grkCategory, GetCatgRowName(c.sName));
        }
        // The row is recorded for shared rows too, so later categories can name this index.
        catgRows[static_cast<size_t>(i)] = row;
        AddCategoryRow(row, c);
    }

    // Command rows follow in the device's order list, and each finds its category row by name.
    for (int i = 0; i < ADev->Orders.Count(); ++i) {
        TOrder *o = ADev->Orders.GetItem(i);
        if (o->OrderClass() == TOrderClass::Query)
            AddCommandRow(*static_cast<TQueryOrder *>(o), ASnap);
    }
    // This runs once after all rows exist, so the reordering sees every command and category.
    FModel->CommandsFirst();
}

void TParamGrid::AddCategoryRow(TGridRow *ARow, const TrCatalogCatg &ACatg)
{
    ARow->HeaderStyle = cxStyleCatgDef;
    ARow->bFocusable = false;
    // A row shared by names differing in case stays closed once any says so.
    if (!ACatg.bExpanded)
        ARow->bExpanded = false;
    ARow->sHint = ACatg.sHint;
    // For a shared row, the last category applied sets the caption and hint.
    ARow->sCaption = GridCaption(FLang, GetCatgRowName(ACatg.sName), ACatg.sCaptionEn, ACatg.sCaption);
}

void TParamGrid::AddCommandRow(TQueryOrder &AOrder, const TCatalogSnapshot &ASnap)
{
    const QString name = GetCmdRowName(AOrder.sCmdWord());
    if (GridRowByName(name))
        return; // the same command word twice: the first keeps the row
    // A command whose category has no row, or whose category name resolves to a command row, goes
    // to top level.
    TGridRow *parent = GridRowByName(GetCatgRowName(AOrder.sCatg));
    if (parent && parent->Kind == grkCommand)
        parent = nullptr;
    TGridRow *row = FModel->AddRow(parent, grkCommand, name);
    row->sCmdWord = AOrder.sCmdWord();
    row->ContentStyle = cxStyleWaitQueryResult;
    // The catalog's command of that word, whose parameters were parsed once.
    const int iCmd = ASnap.CmdIndex(AOrder.sCmdWord());
    const QList<TrCatalogParam> *known = iCmd >= 0 ? &ASnap.Cmds().at(iCmd).Params : nullptr;
    // The row is read-only only when the catalog says so, so unknown commands stay editable.
    row->bReadOnly = iCmd >= 0 && ASnap.Cmds().at(iCmd).bReadOnly;
    for (int i = 0; i < AOrder.Params.Count(); ++i) {
        TOdrParam *p = AOrder.Params.GetItem(i);
        TGridCell *cell = row->AddCell();
        cell->Param = p;
        cell->sHint = p->sParamHint;
        cell->sParamType = p->sParamType;
        const TrCatalogParam *parsed = nullptr;
        if (known) {
            // Usually the same position; an order of other origin may differ.
            if (i < known->size() && known->at(i).sName == p->sParamName)
                parsed = &known->at(i);
            else
                for (const TrCatalogParam &k : *known)
                    if (k.sName == p->sParamName) {
                        parsed = &k;
                        break;
                    }
            // A catalog entry whose type or optional string differs from the order's is dropped,
            // and the order's own description is used instead.
            if (parsed && (parsed->sType != p->sParamType || parsed->sOptional != p->sParamOptional))
                parsed = nullptr;
        }
        cell->Editor = parsed ? parsed->Editor : CellEditorOf(p->sParamType);
        cell->sCaption = GridCaption(FLang, name + QLatin1Char('-') + p->sParamName, p->sParamCaptionEn,
                                     p->sParamCaption);
        switch (cell->Editor) {
        case ceCombo:
        case ceRadio:
            // Choices come from the matched parsed entry, or else ParamChoices works them out from
            // the editor kind and the optional string.
            cell->Items = parsed ? parsed->Choices : ParamChoices(cell->Editor, p->sParamOptional);
            cell->Value = p->sParamDef;
            break;
        case ceText:
            cell->Value = p->sParamDef;
            break;
        // ceOther cells get no default value.
        case ceOther:
            break;
        }
        // ModuleValue starts equal to the default Value, so a new cell shows no difference between
        // the two.
        cell->ModuleValue = cell->Value;
    }
}

void TParamGrid::GridDevsRowUpdate()
{
    // The row is reused when it exists, so a refresh never adds a second header.
    TGridRow *row = GridRowByName(kDevsRowName);
    if (!row)
        row = FModel->AddRow(nullptr, grkDevsHeader, kDevsRowName);
    // The row is kept first among the top-level rows, even when called after other rows exist.
    FModel->MoveToFront(row);
    row->bFocusable = false;
    row->iImage = kImgDevsHeader;
    row->sCaption = FSend ? FSend->GetDevsHint() : QString();
    row->HeaderStyle = cxStyleImp;
    FModel->RowChanged(row);
    // Spanning is skipped during a build because ApplyViewState spans every non-command row at the
    // end.
    if (!FModel->IsBuilding()) {
        setFirstColumnSpanned(row->IndexInParent(), QModelIndex(), true);
    }
    // A missing send interface counts as nothing selected, so OnDevsRowUpdated gets false.
    const bool any = FSend && FSend->GetDevices().SelectedCount() > 0;
    if (OnDevsRowUpdated)
        OnDevsRowUpdated(any);
}

void TParamGrid::ApplyViewState()
{
    // Header, device and category rows span both columns; categories open or
    // closed as the rows say.
    // The view reports its own expansions back to the rows; keep the rows'
    // states apart while the view is brought in line with them.
    std::vector<TGridRow *> closed;
    for (TGridRow *r : FModel->Rows())
        if (r->Kind != grkCommand && !r->bExpanded)
            closed.push_back(r);
    // expandAll makes the view emit expanded for every row, which the connection turns into
    // bExpanded = true; this is why closed was collected first.
    expandAll();
    for (TGridRow *r : FModel->Rows()) {
        if (r->Kind == grkCommand)
            continue;
        const QModelIndex i = FModel->IndexOf(r);
        setFirstColumnSpanned(i.row(), i.parent(), true);
    }
    // This restores the flag that expandAll overwrote, then collapses the row; the collapsed
    // signal writes the same value.
    for (TGridRow *r : closed) {
        r->bExpanded = false;
        collapse(FModel->IndexOf(r));
    }
}

void TParamGrid::SetRowContentStyle(TGridRow *ARow, TGridStyle AStyle)
{
    if (!ARow)
        return;
    ARow->ContentStyle = AStyle;
    FModel->RowChanged(ARow);
}

void TParamGrid::SetCellValue(TGridCell *ACell, const QVariant &AValue)
{
    if (!ACell)
        return;
    ACell->Value = AValue;
    FModel->CellChanged(ACell);
}

void TParamGrid::SetCellImage(TGridCell *ACell, int AiImage)
{
    if (!ACell)
        return;
    ACell->iImage = AiImage;
    FModel->CellChanged(ACell);
}

void TParamGrid::SetCellMark(TGridCell *ACell, TCellMark AMark, const QString &AsReason)
{
    if (!ACell)
        return;
    ACell->Mark = AMark;
    // The reason is kept only for cmNotWritten, and any other mark clears it.
    ACell->sMarkReason = AMark == cmNotWritten ? AsReason : QString();
    FModel->CellChanged(ACell);
}

void TParamGrid::FocusRow(TGridRow *ARow)
{
    // Does nothing unless a read is being followed and the grid can show and take focus.
    if (!ARow || !FbFollowRead || !isVisible() || !isEnabled() || focusPolicy() == Qt::NoFocus)
        return;
    // Moving the current item would commit a value the user is still typing
    // (and send it): replies leave an open editor alone.
    if (state() == QAbstractItemView::EditingState)
        return;
    const QModelIndex i = FModel->IndexOf(ARow);
    // The flag is set only across these two calls.
    FbFocusing = true;
    setCurrentIndex(i);
    scrollTo(i);
    FbFocusing = false;
}

void TParamGrid::SetRowExpanded(TGridRow *ARow, bool AbExpanded)
{
    if (!ARow)
        return;
    // The row's flag is set first, so any expanded or collapsed signal the view emits writes the
    // same value.
    ARow->bExpanded = AbExpanded;
    setExpanded(FModel->IndexOf(ARow), AbExpanded);
}

void TParamGrid::CommitCellEdit(TGridCell *ACell, const QVariant &AValue)
{
    if (!ACell)
        return;
    // The value is stored as a string, and an invalid value stays invalid; for example, an editor
    // returning 5 stores "5".
    const QVariant value = AValue.isValid() ? QVariant(AValue.toString()) : QVariant();
    // An equal value with the same validity is no change, so neither the editing event nor
    // OnParamEdited runs.
    if (value == ACell->Value && value.isValid() == ACell->Value.isValid())
        return;
    ACell->Value = value;
    FModel->CellChanged(ACell);
    cxVerticalGridParamsEditValueChanged(ACell);
}

void TParamGrid::cxVerticalGridParamsEditValueChanged(TGridCell *ACell)
{
    // Only cells of command rows that are bound to a parameter count.
    if (!ACell || !ACell->Row || ACell->Row->Kind != grkCommand || !ACell->Param)
        return;
    TOdrParam *p = ACell->Param;
    // A cleared (invalid) value falls back to the queried value as the changed value.
    p->sParamChanged = ACell->Value.isValid() ? ACell->Value.toString() : p->sParamQueried;
    if (OnParamEdited)
        OnParamEdited(ACell->Row, ACell);
}

TGridCell *TParamGrid::CellAt(const QPoint &APos, int *AiColumn) const
{
    const QModelIndex i = indexAt(APos);
    TGridCell *cell = FModel->CellOf(i);
    // The column is written only when a cell was found.
    if (cell && AiColumn)
        *AiColumn = i.column();
    return cell;
}

bool TParamGrid::IsOnExpander(const QPoint &APos, TGridRow **ARow) const
{
    const QModelIndex i = indexAt(APos);
    TGridRow *row = FModel->RowOf(i);
    // Only category and device rows with children have an expander.
    if (!row || (row->Kind != grkCategory && row->Kind != grkDevice) || row->ChildCount() == 0)
        return false;
    const QModelIndex i0 = FModel->IndexOf(row, 0);
    const QRect item = visualRect(i0);
    // The expander sits in the indentation just left of the row's header.
    const int right = item.left();
    const int left = right - indentation();
    if (APos.x() < left || APos.x() >= right)
        return false;
    *ARow = row;
    return true;
}

void TParamGrid::ClearMouseState()
{
    FExpandCagtRow = nullptr;
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    FPrevHitEdt = nullptr;
}

void TParamGrid::mousePressEvent(QMouseEvent *event)
{
    // Any press ends following a read; an expander hit is noted here and reported on release,
    // after the view has toggled the row.
    StopFollowing();
    FExpandCagtRow = nullptr;
    TGridRow *row = nullptr;
    if (IsOnExpander(event->position().toPoint(), &row))
        FExpandCagtRow = row;
    QTreeView::mousePressEvent(event);
}

void TParamGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The base runs first, so the row has already opened or closed before the callbacks run.
    QTreeView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();

    if (TGridRow *expanded = FExpandCagtRow) {
        FExpandCagtRow = nullptr;
        if (OnCatgRowExpanderClicked)
            OnCatgRowExpanderClicked(expanded);
    }

    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    // The previous last-hit image is cleared unless the cell shows an export mark, which belongs
    // to the export selection.
    if (FPrevHitEdt) {
        if (FPrevHitEdt->iImage != kImgExportOff && FPrevHitEdt->iImage != kImgExportOn)
            SetCellImage(FPrevHitEdt, -1);
        FPrevHitEdt = nullptr;
    }

    const QModelIndex at = indexAt(pos);
    TGridCell *cell = FModel->CellOf(at);
    TGridRow *row = cell ? cell->Row : FModel->RowOf(at);
    if (!row)
        return;
    // Category and device rows record the hit and get no cell mark.
    if (row->Kind == grkCategory || row->Kind == grkDevice) {
        FPrevHitCagtRow = row;
        return;
    }
    if (row->Kind != grkCommand)
        return;
    FPrevHitCmdRow = row;
    // In export selection, each click on a command row toggles its first cell: on becomes off, and
    // off or any other image becomes on.
    if (bExportSelecting) {
        if (row->CellCount() > 0) {
            TGridCell *first = row->Cell(0);
            SetCellImage(first, first->iImage == kImgExportOn ? kImgExportOff : kImgExportOn);
            if (OnExportMarksChanged)
                OnExportMarksChanged();
        }
    } else if (cell) {
        // Otherwise the clicked cell shows the last-hit image until the next release clears it.
        FPrevHitEdt = cell;
        SetCellImage(cell, kImgLastHit);
    }
}

void TParamGrid::wheelEvent(QWheelEvent *event)
{
    StopFollowing();
    QTreeView::wheelEvent(event);
}

void TParamGrid::keyPressEvent(QKeyEvent *event)
{
    StopFollowing();
    QTreeView::keyPressEvent(event);
}

QModelIndex TParamGrid::NextValue(const QModelIndex &AFrom, bool AbForward) const
{
    // Walks rows in display order; indexBelow and indexAbove skip the children of collapsed rows,
    // and column 1 of each row is checked.
    QModelIndex i = AFrom.siblingAtColumn(0);
    while (true) {
        i = AbForward ? indexBelow(i) : indexAbove(i);
        if (!i.isValid())
            return {};
        const QModelIndex value = i.siblingAtColumn(1);
        // Rows without a cell and non-editable values, such as those of read-only commands, are
        // skipped.
        if (FModel->CellOf(value) && (value.flags() & Qt::ItemIsEditable))
            return value;
    }
}

QModelIndex TParamGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveNext || cursorAction == MovePrevious) {
        const QModelIndex next = NextValue(currentIndex(), cursorAction == MoveNext);
        // At either end the value stays current.
        return next.isValid() ? next : currentIndex();
    }
    return QTreeView::moveCursor(cursorAction, modifiers);
}

bool TParamGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // Keys on a caption edit the value beside it; on a command's own row the
    // value clicked last in it, else its first.
    if (index.column() == 0 && (trigger == EditKeyPressed || trigger == AnyKeyPressed)) {
        if (TGridCell *cell = FModel->CellOf(index))
            return edit(FModel->IndexOf(cell, 1), trigger, event);
        TGridRow *row = FModel->RowOf(index);
        if (row && row->Kind == grkCommand && row->CellCount() > 0) {
            TGridCell *cell = FPrevHitEdt && FPrevHitEdt->Row == row ? FPrevHitEdt : row->Cell(0);
            const QModelIndex value = FModel->IndexOf(cell, 1);
            setCurrentIndex(value); // opens its editor (current-changed trigger)
            // If setCurrentIndex already opened an editor, that counts as success; otherwise an
            // edit is asked for directly.
            return state() == EditingState || edit(value, trigger, event);
        }
    }
    const bool opened = QTreeView::edit(index, trigger, event);
    // Opens made under NoEditTriggers leave following on.
    if (opened && trigger != NoEditTriggers)
        StopFollowing();
    return opened;
}

void TParamGrid::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // The caption column is kept at half the width, and the last (value) column stretches over the
    // rest; for example, width 600 gives 300 each.
    header()->resizeSection(0, width() / 2);
}

void TParamGrid::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Header area colour under the expander, like the row headers.
    TGridRow *row = FModel->RowOf(index);
    // Non-command rows get the header shade under the branch area and command rows the light one;
    // the base then draws the branch marks on top.
    if (row && row->Kind != grkCommand)
        painter->fillRect(rect, QColor(232, 236, 244));
    else
        painter->fillRect(rect, QColor(246, 246, 246));
    QTreeView::drawBranches(painter, rect, index);
}
