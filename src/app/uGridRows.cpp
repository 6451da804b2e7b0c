#include "app/uGridRows.h"

#include "app/uImages.h"
#include "model/uParam.h"

#include <QIcon>

namespace {

// The catalog's colour values are in BGR order ($00BBGGRR).
QColor FromBgr(unsigned v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

} // namespace

TGridStyleLook GridStyleLook(TGridStyle AStyle)
{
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
    FCells.push_back(std::make_unique<TGridCell>());
    FCells.back()->Row = this;
    return FCells.back().get();
}

bool TGridRow::IsBelow(const TGridRow *ARow) const
{
    for (const TGridRow *p = FParent; p; p = p->FParent)
        if (p == ARow)
            return true;
    return false;
}

QString GridCaption(const TGridLang &ALang, const QString &AsKey, const QString &AsEn, const QString &AsZh)
{
    if (ALang.iLocale == 0 || ALang.iLocale == 1033)
        return AsEn;
    if (ALang.iLocale == 2052)
        return AsZh;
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

TGridRow *TParamGridModel::RowOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? static_cast<TGridRow *>(AIndex.internalPointer()) : nullptr;
}

QModelIndex TParamGridModel::IndexOf(const TGridRow *ARow, int AiColumn) const
{
    if (!ARow || ARow == FRoot.get())
        return {};
    return createIndex(ARow->FIndex, AiColumn, const_cast<TGridRow *>(ARow));
}

TGridRow *TParamGridModel::RowByName(const QString &AsName) const
{
    return FByName.value(RowNameKey(AsName), nullptr);
}

void TParamGridModel::BeginBuild()
{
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
    const bool own = !FbBuilding;
    if (own)
        beginResetModel();
    FByName.clear();
    FOrder.clear();
    FRoot->FChildren.clear();
    if (own)
        endResetModel();
}

TGridRow *TParamGridModel::AddRow(TGridRow *AParent, TGridRowKind AKind, const QString &AsName)
{
    TGridRow *parent = AParent ? AParent : FRoot.get();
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
    FOrder.push_back(p);
    FByName.insert(RowNameKey(AsName), p); // creation order: the first keeps the name
    if (!FbBuilding)
        endInsertRows();
    return p;
}

void TParamGridModel::MoveToFront(TGridRow *ARow)
{
    if (!ARow || ARow->FIndex == 0)
        return;
    TGridRow *parent = ARow->FParent ? ARow->FParent : FRoot.get();
    const int from = ARow->FIndex;
    if (!FbBuilding)
        beginMoveRows(IndexOf(ARow->FParent), from, from, IndexOf(ARow->FParent), 0);
    auto &kids = parent->FChildren;
    std::rotate(kids.begin(), kids.begin() + from, kids.begin() + from + 1);
    Renumber(parent);
    if (!FbBuilding)
        endMoveRows();
}

void TParamGridModel::Renumber(TGridRow *AParent)
{
    for (size_t i = 0; i < AParent->FChildren.size(); ++i)
        AParent->FChildren[i]->FIndex = static_cast<int>(i);
}

void TParamGridModel::RowChanged(const TGridRow *ARow)
{
    if (FbBuilding || !ARow)
        return;
    emit dataChanged(IndexOf(ARow, 0), IndexOf(ARow, 1));
}

QModelIndex TParamGridModel::index(int row, int column, const QModelIndex &parent) const
{
    const TGridRow *p = parent.isValid() ? RowOf(parent) : FRoot.get();
    if (!p || row < 0 || row >= p->ChildCount() || column < 0 || column > 1)
        return {};
    return createIndex(row, column, p->Child(row));
}

QModelIndex TParamGridModel::parent(const QModelIndex &child) const
{
    const TGridRow *r = RowOf(child);
    if (!r || !r->FParent)
        return {};
    return IndexOf(r->FParent);
}

int TParamGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TGridRow *p = parent.isValid() ? RowOf(parent) : FRoot.get();
    return p ? p->ChildCount() : 0;
}

int TParamGridModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant TParamGridModel::data(const QModelIndex &index, int role) const
{
    const TGridRow *r = RowOf(index);
    if (!r)
        return {};
    if (role == RowRole)
        return QVariant::fromValue(static_cast<void *>(const_cast<TGridRow *>(r)));
    const bool isCmd = r->Kind == grkCommand;
    const bool header = index.column() == 0;
    switch (role) {
    case Qt::DisplayRole:
        if (!isCmd)
            return header ? r->sCaption : QVariant();
        {
            QStringList parts;
            for (int i = 0; i < r->CellCount(); ++i)
                parts << (header ? r->Cell(i)->sCaption : r->Cell(i)->ValueText());
            return parts.join(QLatin1Char(','));
        }
    case Qt::ToolTipRole:
        // The header row's long caption may not fit: it is its own hint.
        if (r->Kind == grkDevsHeader && r->sHint.isEmpty())
            return r->sCaption;
        return r->sHint.isEmpty() ? QVariant() : QVariant(r->sHint);
    case Qt::DecorationRole:
        if (header && !isCmd && r->iImage >= 0)
            return QIcon(GridImage(r->iImage));
        return {};
    case Qt::FontRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        const TGridStyleLook look = GridStyleLook(header ? r->HeaderStyle : r->ContentStyle);
        if (role == Qt::BackgroundRole)
            return look.Background.isValid() ? QVariant(look.Background) : QVariant();
        if (role == Qt::ForegroundRole)
            return look.Text.isValid() ? QVariant(look.Text) : QVariant();
        if (!look.bBold && look.iPixelSize == 0)
            return {};
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(look.bBold);
        if (look.iPixelSize > 0)
            f.setPixelSize(look.iPixelSize);
        return f;
    }
    default:
        return {};
    }
}

Qt::ItemFlags TParamGridModel::flags(const QModelIndex &index) const
{
    const TGridRow *r = RowOf(index);
    if (!r)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (r->bFocusable)
        f |= Qt::ItemIsSelectable;
    if (r->Kind == grkCommand && index.column() == 1 && r->CellCount() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}
