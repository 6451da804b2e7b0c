/*
 * Holds the parameter grid's tree and presents it to Qt as a two-column item model. Rows own their
 * child rows and cells through unique_ptrs under one hidden root. Each index's internal pointer is
 * a TGridItem whose ItemKind tells a row from a cell. In the model, a command row's children are
 * its cells, while other rows list child rows. The model sends change signals for each edit,
 * except between BeginBuild and EndBuild, where a single reset covers everything. data maps rows,
 * cells, marks and styles to Qt roles, and setData passes edits to OnCellEdited when it is set.
 */
#include "app/uGridRows.h"

#include "app/uImages.h"
#include "i18n/uLanguageRes.h"
#include "model/uParam.h"

#include <QIcon>

#include <algorithm>

namespace {

// The catalog's colour values are in BGR order ($00BBGGRR).
QColor FromBgr(unsigned v)
{
    // Takes the low byte as red, the next as green and the third as blue: 0x123456 gives red 0x56,
    // green 0x34, blue 0x12.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace

TGridStyleLook GridStyleLook(TGridStyle AStyle)
{
    // A default look has invalid colours, no bold and pixel size 0, which LookRole turns into
    // empty roles, so the styles that only break keep the view's defaults.
    TGridStyleLook look;
    switch (AStyle) {
    case cxStyleImp:
        look.Text = Qt::red;
        look.bBold = true;
        break;
    case cxStyleCatgDef:
        look.Text = FromBgr(4194304); // dark blue
        look.bBold = true;
        look.iPixelSize = 13;
        break;
    case cxStyleWaitQueryResult:
        look.Background = FromBgr(8454143); // light yellow
        break;
    case cxStyleQueryResultFailure:
        look.Background = Qt::red;
        break;
    case cxStyleNone:
    case cxStyleQueryResultSuccess:
    case cxStyleUnExecuted:
        break;
    }
    return look;
}

TGridCell *TGridRow::AddCell()
{
    // The row owns its cells; iIndex records the cell's position and becomes its row number in the
    // model.
    FCells.push_back(std::make_unique<TGridCell>());
    FCells.back()->Row = this;
    FCells.back()->iIndex = static_cast<int>(FCells.size()) - 1;
    return FCells.back().get();
}

bool TGridRow::IsBelow(const TGridRow *ARow) const
{
    // Walks the parent chain upward and counts strict ancestors only; top-level rows stop at a
    // null parent, so the hidden root never matches.
    for (const TGridRow *p = FParent; p; p = p->FParent)
        if (p == ARow)
            return true;
    return false;
}

QString GridCaption(const TGridLang &ALang, const QString &AsKey, const QString &AsEn, const QString &AsZh)
{
    // Locale 0 or 1033 returns the English text and 2052 the Chinese text, without any lookup.
    if (ALang.iLocale == 0 || ALang.iLocale == 1033)
        return AsEn;
    if (ALang.iLocale == 2052)
        return AsZh;
    // Other locales use the lookup table. A null result means the key was not found, so Add
    // registers the key with its English text and English is shown.
    const QString found = ALang.Lookup ? ALang.Lookup(AsKey) : QString();
    if (!found.isNull())
        return found;
    if (ALang.Add)
        ALang.Add(AsKey, AsEn);
    return AsEn;
}

TParamGridModel::TParamGridModel(QObject *AParent)
    : QAbstractItemModel(AParent)
    , FRoot(std::make_unique<TGridRow>())
{
}

TParamGridModel::~TParamGridModel() = default;

const TGridItem *TParamGridModel::ItemOf(const QModelIndex &AIndex)
{
    // Every index this model creates carries a TGridItem pointer, set by IndexOf or index.
    return AIndex.isValid() ? static_cast<const TGridItem *>(AIndex.internalPointer()) : nullptr;
}

TGridRow *TParamGridModel::RowOf(const QModelIndex &AIndex) const
{
    const TGridItem *item = ItemOf(AIndex);
    // ItemKind decides the downcast; on a mismatch the result is null rather than a wrong cast.
    return item && item->ItemKind == TGridItem::ikRow ? static_cast<TGridRow *>(const_cast<TGridItem *>(item))
                                                      : nullptr;
}

TGridCell *TParamGridModel::CellOf(const QModelIndex &AIndex) const
{
    const TGridItem *item = ItemOf(AIndex);
    return item && item->ItemKind == TGridItem::ikCell ? static_cast<TGridCell *>(const_cast<TGridItem *>(item))
                                                       : nullptr;
}

QModelIndex TParamGridModel::IndexOf(const TGridRow *ARow, int AiColumn) const
{
    // The hidden root and a null row both map to the invalid index, which Qt treats as the top
    // level.
    if (!ARow || ARow == FRoot.get())
        return {};
    // FIndex must match the row's position among its siblings; Renumber restores that after any
    // reordering.
    return createIndex(ARow->FIndex, AiColumn, static_cast<const TGridItem *>(ARow));
}

QModelIndex TParamGridModel::IndexOf(const TGridCell *ACell, int AiColumn) const
{
    if (!ACell || !ACell->Row)
        return {};
    // A cell's model row is its position within its command row.
    return createIndex(ACell->iIndex, AiColumn, static_cast<const TGridItem *>(ACell));
}

TGridRow *TParamGridModel::RowByName(const QString &AsName) const
{
    // Looks the name up through the same RowNameKey used when rows are added; unknown names give
    // null.
    return FByName.value(RowNameKey(AsName), nullptr);
}

void TParamGridModel::BeginBuild()
{
    // Nested BeginBuild calls are ignored, so a single EndBuild finishes the one reset.
    if (FbBuilding)
        return;
    FbBuilding = true;
    beginResetModel();
}

void TParamGridModel::EndBuild()
{
    if (!FbBuilding)
        return;
    FbBuilding = false;
    endResetModel();
}

void TParamGridModel::Clear()
{
    // Inside a build the outer reset already covers the clearing, so no second reset is opened.
    const bool own = !FbBuilding;
    if (own)
        beginResetModel();
    FByName.clear();
    FOrder.clear();
    // FByName and FOrder hold raw pointers into the children freed here, so all three are emptied
    // together.
    FRoot->FChildren.clear();
    if (own)
        endResetModel();
}

TGridRow *TParamGridModel::AddRow(TGridRow *AParent, TGridRowKind AKind, const QString &AsName)
{
    // A null parent means top level: the row hangs under the hidden root but keeps FParent null,
    // so IndexOf(AParent) yields the invalid root index.
    TGridRow *parent = AParent ? AParent : FRoot.get();
    // New rows are always appended, so their position is the old child count.
    const int pos = parent->ChildCount();
    if (!FbBuilding)
        beginInsertRows(IndexOf(AParent), pos, pos);
    auto row = std::make_unique<TGridRow>();
    row->Kind = AKind;
    row->sName = AsName;
    row->FParent = AParent;
    row->FIndex = pos;
    TGridRow *p = row.get();
    parent->FChildren.push_back(std::move(row));
    // FOrder lists every row in creation order, top-level rows included; CommandsFirst walks it.
    FOrder.push_back(p);
    FByName.insert(RowNameKey(AsName), p); // creation order: the first keeps the name
    if (!FbBuilding)
        endInsertRows();
    return p;
}

void TParamGridModel::MoveToFront(TGridRow *ARow)
{
    // Null rows and rows already first are left alone, which also spares Qt a move onto itself.
    if (!ARow || ARow->FIndex == 0)
        return;
    TGridRow *parent = ARow->FParent ? ARow->FParent : FRoot.get();
    const int from = ARow->FIndex;
    if (!FbBuilding)
        beginMoveRows(IndexOf(ARow->FParent), from, from, IndexOf(ARow->FParent), 0);
    auto &kids = parent->FChildren;
    // Rotating the first from+1 children brings the row to position 0 and shifts the ones before
    // it down by one: children A, B, C, D with C moved become C, A, B, D.
    std::rotate(kids.begin(), kids.begin() + from, kids.begin() + from + 1);
    Renumber(parent);
    if (!FbBuilding)
        endMoveRows();
}

void TParamGridModel::CommandsFirst()
{
    // The top level keeps its order: the header and device rows lead it.
    for (TGridRow *p : FOrder) {
        // stable_partition puts command rows before the others, each group in its previous order;
        // no model signals are emitted here.
        auto &kids = p->FChildren;
        std::stable_partition(kids.begin(), kids.end(),
                              [](const std::unique_ptr<TGridRow> &r) { return r->Kind == grkCommand; });
        Renumber(p);
    }
}

void TParamGridModel::Renumber(TGridRow *AParent)
{
    // Rewrites each child's FIndex to its vector position.
    for (size_t i = 0; i < AParent->FChildren.size(); ++i)
        AParent->FChildren[i]->FIndex = static_cast<int>(i);
}

void TParamGridModel::RowChanged(const TGridRow *ARow)
{
    if (FbBuilding || !ARow)
        return;
    // Both columns of the row repaint, and so do its cells when it has any, since their colours
    // and fonts depend on the row's read-only flag and content style.
    emit dataChanged(IndexOf(ARow, 0), IndexOf(ARow, 1));
    if (ARow->CellCount() > 0)
        emit dataChanged(IndexOf(ARow->Cell(0), 0), IndexOf(ARow->Cell(ARow->CellCount() - 1), 1));
}

void TParamGridModel::CellChanged(const TGridCell *ACell)
{
    if (FbBuilding || !ACell || !ACell->Row)
        return;
    // Only the value column changes on screen, but the signal spans both columns of the cell.
    emit dataChanged(IndexOf(ACell, 0), IndexOf(ACell, 1));
    // The command row shows the values as they travel together.
    emit dataChanged(IndexOf(ACell->Row, 1), IndexOf(ACell->Row, 1));
}

QModelIndex TParamGridModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only columns 0 and 1 exist, and only column 0 of a row can have children.
    if (column < 0 || column > 1 || row < 0)
        return {};
    if (parent.isValid() && parent.column() != 0)
        return {};
    const TGridRow *p = parent.isValid() ? RowOf(parent) : FRoot.get();
    if (!p)
        return {};
    // A command row's children are its cells; any other row, and the root, list child rows.
    if (p->Kind == grkCommand && p != FRoot.get())
        return row < p->CellCount() ? createIndex(row, column, static_cast<const TGridItem *>(p->Cell(row)))
                                    : QModelIndex();
    if (row >= p->ChildCount())
        return {};
    return createIndex(row, column, static_cast<const TGridItem *>(p->Child(row)));
}

QModelIndex TParamGridModel::parent(const QModelIndex &child) const
{
    // A cell's parent is its command row in column 0; a top-level row has a null FParent, which
    // yields the invalid root index.
    if (const TGridCell *c = CellOf(child))
        return IndexOf(c->Row);
    const TGridRow *r = RowOf(child);
    if (!r || !r->FParent)
        return {};
    return IndexOf(r->FParent);
}

int TParamGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    if (!parent.isValid())
        return FRoot->ChildCount();
    const TGridRow *p = RowOf(parent);
    if (!p)
        return 0; // a cell has no children
    // Must agree with index(): cells under command rows, child rows elsewhere.
    return p->Kind == grkCommand ? p->CellCount() : p->ChildCount();
}

int TParamGridModel::columnCount(const QModelIndex &) const
{
    return 2;
}

namespace {

QVariant LookRole(const TGridStyleLook &ALook, int AiRole)
{
    switch (AiRole) {
    case Qt::BackgroundRole: return ALook.Background.isValid() ? QVariant(ALook.Background) : QVariant();
    case Qt::ForegroundRole: return ALook.Text.isValid() ? QVariant(ALook.Text) : QVariant();
    case Qt::FontRole: {
        // Tahoma is used only when the style asks for bold or a pixel size; otherwise the view's
        // font is kept.
        if (!ALook.bBold && ALook.iPixelSize == 0)
            return {};
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(ALook.bBold);
        if (ALook.iPixelSize > 0)
            f.setPixelSize(ALook.iPixelSize);
        return f;
    }
    default: return {};
    }
}

const QColor kNotWrittenBg(255, 214, 214);
const QColor kNotWrittenText(176, 0, 0);
const QColor kReadOnlyText(120, 120, 120);
const QColor kCmdValuesText(96, 96, 96);

} // namespace

QString GridReadOnlyNote()
{
    // Shared by command-row and cell tooltips.
    return GetResStr(u"resGridReadOnly");
}

QVariant TParamGridModel::data(const QModelIndex &index, int role) const
{
    if (const TGridCell *c = CellOf(index))
        return CellData(*c, index.column(), role);
    if (const TGridRow *r = RowOf(index))
        return RowData(*r, index.column(), role);
    return {};
}

QVariant TParamGridModel::RowData(const TGridRow &r, int AiColumn, int role) const
{
    // RowRole and CellRole hand the delegate a raw pointer to the item, valid only while that item
    // stays in the tree.
    if (role == RowRole)
        return QVariant::fromValue(static_cast<void *>(const_cast<TGridRow *>(&r)));
    const bool header = AiColumn == 0;
    // Header, device and category rows show only a caption, icon and style look in column 0.
    if (r.Kind != grkCommand) {
        switch (role) {
        case Qt::DisplayRole: return header ? QVariant(r.sCaption) : QVariant();
        case Qt::ToolTipRole:
            // The header row's long caption may not fit: it is its own hint.
            if (r.Kind == grkDevsHeader && r.sHint.isEmpty())
                return r.sCaption;
            // Other rows show a tooltip only when they have a hint.
            return r.sHint.isEmpty() ? QVariant() : QVariant(r.sHint);
        case Qt::DecorationRole:
            return header && r.iImage >= 0 ? QVariant(QIcon(GridImage(r.iImage))) : QVariant();
        case Qt::FontRole:
        case Qt::ForegroundRole:
        case Qt::BackgroundRole: return LookRole(GridStyleLook(r.HeaderStyle), role);
        default: return {};
        }
    }
    // A command row: its word over its parameters, and the values as they
    // travel ("v1,v2,..").
    switch (role) {
    case Qt::DisplayRole:
        if (header)
            return r.sCaption.isEmpty() ? r.sCmdWord : r.sCaption;
        {
            QStringList values;
            for (int i = 0; i < r.CellCount(); ++i)
                values << r.Cell(i)->ValueText();
            // The value column joins each cell's ValueText with commas: cells 1, 0 and abc show
            // 1,0,abc.
            return values.join(QLatin1Char(','));
        }
    case Qt::ToolTipRole: {
        // The tooltip begins with the command word after AT+, followed by the hint and the
        // read-only note, each on its own line.
        QString tip = QStringLiteral("AT+%1").arg(r.sCmdWord);
        if (!r.sHint.isEmpty())
            tip += QLatin1Char('\n') + r.sHint;
        if (r.bReadOnly)
            tip += QLatin1Char('\n') + GridReadOnlyNote();
        return tip;
    }
    case Qt::FontRole: {
        if (!header)
            return {};
        QFont f;
        f.setBold(true);
        return f;
    }
    case Qt::ForegroundRole:
        if (r.bReadOnly)
            return kReadOnlyText;
        // Muted beside the values they repeat, unless a result colour is behind them.
        if (header || GridStyleLook(r.ContentStyle).Background.isValid())
            return {};
        return kCmdValuesText;
    // Result colours from the content style appear behind the values only, never behind the
    // command word.
    case Qt::BackgroundRole: return header ? QVariant() : LookRole(GridStyleLook(r.ContentStyle), role);
    default: return {};
    }
}

QVariant TParamGridModel::CellData(const TGridCell &c, int AiColumn, int role) const
{
    if (role == CellRole)
        return QVariant::fromValue(static_cast<void *>(const_cast<TGridCell *>(&c)));
    const TGridRow &row = *c.Row;
    if (AiColumn == 0) {
        switch (role) {
        case Qt::DisplayRole: return c.sCaption;
        case Qt::ToolTipRole:
            // The caption tooltip repeats the caption and adds the hint below it when there is
            // one.
            return c.sHint.isEmpty() ? c.sCaption : QStringLiteral("%1\n%2").arg(c.sCaption, c.sHint);
        case Qt::DecorationRole: return c.iImage >= 0 ? QVariant(QIcon(GridImage(c.iImage))) : QVariant();
        case Qt::ForegroundRole: return row.bReadOnly ? QVariant(kReadOnlyText) : QVariant();
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return c.ValueText();
    case Qt::ToolTipRole: {
        QStringList tip;
        // A cell that was not written names the reason; one being written says so. Either is
        // followed by the read-only note and the hint.
        if (c.Mark == cmNotWritten)
            tip << GetResStr(u"resCellNotWritten").arg(c.sMarkReason);
        else if (c.Mark == cmPending)
            tip << GetResStr(u"resCellBeingWritten");
        if (row.bReadOnly)
            tip << GridReadOnlyNote();
        if (!c.sHint.isEmpty())
            tip << c.sHint;
        return tip.isEmpty() ? QVariant() : QVariant(tip.join(QLatin1Char('\n')));
    }
    case Qt::ForegroundRole:
        if (c.Mark == cmNotWritten)
            return kNotWrittenText;
        return row.bReadOnly ? QVariant(kReadOnlyText) : QVariant();
    case Qt::BackgroundRole:
        // The not-written tint wins over the pending colour, which wins over the row's content
        // style.
        if (c.Mark == cmNotWritten)
            return kNotWrittenBg;
        if (c.Mark == cmPending)
            return LookRole(GridStyleLook(cxStyleWaitQueryResult), role);
        return LookRole(GridStyleLook(row.ContentStyle), role);
    case Qt::FontRole: {
        // The font changes only for a cell not written (bold) or a read-only row (italic); a cell
        // can get both.
        if (c.Mark != cmNotWritten && !row.bReadOnly)
            return {};
        QFont f;
        f.setBold(c.Mark == cmNotWritten);
        f.setItalic(row.bReadOnly);
        return f;
    }
    default: return {};
    }
}

Qt::ItemFlags TParamGridModel::flags(const QModelIndex &index) const
{
    if (const TGridCell *c = CellOf(index)) {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        // Only the value column of a cell in a writable row can be edited.
        if (index.column() == 1 && !c->Row->bReadOnly)
            f |= Qt::ItemIsEditable;
        return f;
    }
    const TGridRow *r = RowOf(index);
    if (!r)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    // Rows are never editable; only rows marked focusable can be selected.
    if (r->bFocusable)
        f |= Qt::ItemIsSelectable;
    return f;
}

bool TParamGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TGridCell *c = CellOf(index);
    // Anything other than an EditRole write to the value column of a writable cell is refused.
    if (!c || role != Qt::EditRole || index.column() != 1 || c->Row->bReadOnly)
        return false;
    // A valid value is kept as its string form; an invalid variant stays invalid.
    const QVariant v = value.isValid() ? QVariant(value.toString()) : QVariant();
    // An unchanged value is not an edit: committing 5 over a stored 5 returns false.
    if (v == c->Value && v.isValid() == c->Value.isValid())
        return false;
    // An untouched choice without a value stays without one.
    if (!c->Value.isValid() && v.toString().isEmpty())
        return false;
    // With OnCellEdited set, the handler decides what becomes of the edit, and the cell is neither
    // written nor signalled here; without it, the value is taken at once.
    if (OnCellEdited) {
        OnCellEdited(c, v);
    } else {
        c->Value = v;
        CellChanged(c);
    }
    // True means the edit was handed on, not necessarily that the value was stored.
    return true;
}
