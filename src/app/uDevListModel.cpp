/*
 * Serves the device list's rows to Qt views. Each row keeps a device pointer, an id and copies of
 * the device's texts taken when the row is appended, so a row still shows its texts after its
 * device leaves the registry. LiveDev checks the registry before anything reads the device itself.
 * Selection is always read from and written to the device's DbChecked, and setData reports each
 * change through checkChanged. Marks live on the row, and each setter emits dataChanged only when
 * the value really changes. Without SetDevices, LiveDev returns null, so no row can be checked.
 */
#include "app/uDevListModel.h"

#include "app/uImages.h"
#include "comm/uDevice.h"
#include "i18n/uLanguageRes.h"

#include <QFont>
#include <QHostAddress>

namespace {

// The marks beside the check box: small enough that the box keeps its place.
constexpr int cMarkSize = 16;
// Indexes of the list's pictures (see DevListImage).
constexpr int cImgUnreachable = 4, cImgSetFailed = 5, cImgAddrNote = 6;

} // namespace

TDevListModel::TDevListModel(QObject *AParent) : QAbstractTableModel(AParent) {}

void TDevListModel::SetDevices(const TDevices *ADevs)
{
    FDevs = ADevs;
    // Rows already listed may now resolve to a live device or to none, so every cell of every row
    // is redrawn.
    if (!FRows.empty())
        emit dataChanged(index(0, 0), index(Count() - 1, colCount - 1));
}

int TDevListModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : Count();
}

int TDevListModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : colCount;
}

TDevice *TDevListModel::LiveDev(int AiRow) const
{
    if (AiRow < 0 || AiRow >= Count())
        return nullptr;
    const TrDevRow &row = Row(AiRow);
    if (!FDevs)
        return nullptr;
    // If the cached slot still holds this pointer, no search is made. Otherwise IndexOf rescans
    // and the new slot is cached. For example, a row cached at 3 whose device moved to 2 is found
    // once, and later calls hit slot 2 directly.
    if (FDevs->GetItem(row.iRegIndex) != row.Dev)
        row.iRegIndex = FDevs->IndexOf(row.Dev);
    return row.iRegIndex >= 0 ? row.Dev : nullptr;
}

bool TDevListModel::IsChecked(int AiRow) const
{
    const TDevice *dev = LiveDev(AiRow);
    return dev && dev->DbChecked;
}

int TDevListModel::CheckedCount() const
{
    int n = 0;
    for (int r = 0; r < Count(); ++r)
        n += IsChecked(r) ? 1 : 0;
    return n;
}

TDevListModel::TMark TDevListModel::Mark(int AiRow) const
{
    const TrDevRow &row = Row(AiRow);
    // Unreachable wins over a failed write, so a row shows at most one mark.
    if (!row.bPingReply)
        return mkUnreachable;
    return row.bSetFailed ? mkSetFailed : mkNone;
}

QString TDevListModel::AddressNote(int AiRow) const
{
    const TDevice *dev = LiveDev(AiRow);
    if (!dev)
        return QString();
    QStringList notes;
    if (!dev->SharedWith.isEmpty())
        notes << tr("%1 is shared with MAC %2: what is sent there reaches only one of them")
                     .arg(dev->BindPeerIP(), dev->SharedWith.join(QStringLiteral(", ")));
    if (!dev->sOutsideNote.isEmpty())
        notes << dev->sOutsideNote;
    return notes.join(QLatin1Char('\n'));
}

QString TDevListModel::Text(int AiRow, int AiColumn) const
{
    const TrTexts &t = FTexts[static_cast<size_t>(AiRow)];
    switch (AiColumn) {
    case colIp: return t.sIp;
    case colName: return t.sName;
    case colMac: return t.sMac;
    case colVer: return t.sVer;
    default: return QString();
    }
}

QVariant TDevListModel::SortKey(int AiRow, int AiColumn) const
{
    switch (AiColumn) {
    case colSel:
        // Selected after unselected; within each, the marked ones last.
        return (IsChecked(AiRow) ? 4 : 0) + static_cast<int>(Mark(AiRow));
    case colIp: {
        // 127.0.0.10 after 127.0.0.9, not between 127.0.0.1 and 127.0.0.2.
        bool ok = false;
        const quint32 ip = QHostAddress(Text(AiRow, colIp)).toIPv4Address(&ok);
        // An address that does not parse as IPv4 sorts as 0, so it comes ahead of every valid
        // address.
        return ok ? QVariant(ip) : QVariant(quint32(0));
    }
    default:
        return Text(AiRow, AiColumn);
    }
}

QVariant TDevListModel::data(const QModelIndex &AIndex, int AiRole) const
{
    if (!AIndex.isValid() || AIndex.row() >= Count())
        return {};
    const int r = AIndex.row();
    const int c = AIndex.column();
    switch (AiRole) {
    case Qt::DisplayRole:
        // The Sel column shows only its check box and mark, never text.
        return c == colSel ? QVariant() : QVariant(Text(r, c));
    case Qt::CheckStateRole:
        if (c != colSel)
            return {};
        return IsChecked(r) ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole:
        // The IP cell's picture appears exactly when its tool tip has a note, because both are
        // built from AddressNote.
        if (c == colIp)
            return AddressNote(r).isEmpty() ? QVariant() : QVariant(DevListImage(cImgAddrNote, cMarkSize));
        if (c != colSel)
            return {};
        switch (Mark(r)) {
        case mkUnreachable: return DevListImage(cImgUnreachable, cMarkSize);
        case mkSetFailed: return DevListImage(cImgSetFailed, cMarkSize);
        case mkNone: return {};
        }
        return {};
    case Qt::ToolTipRole:
        if (c == colIp) {
            const QString note = AddressNote(r);
            return note.isEmpty() ? QVariant() : QVariant(note);
        }
        if (c != colSel)
            return {};
        switch (Mark(r)) {
        case mkUnreachable: return GetResStr(u"resDevDiffNetwork").trimmed();
        case mkSetFailed: return GetResStr(u"resSetFail");
        case mkNone: return {};
        }
        return {};
    case Qt::TextAlignmentRole:
        return c == colName ? QVariant(Qt::AlignLeft | Qt::AlignVCenter) : QVariant(Qt::AlignCenter);
    case Qt::FontRole:
        // This compares only the pointer, so the row stays bold even after its device leaves the
        // registry.
        if (FShownDev && Row(r).Dev == FShownDev) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case kMarkRole:
        return static_cast<int>(Mark(r));
    case kSortRole:
        return SortKey(r, c);
    default:
        return {};
    }
}

QVariant TDevListModel::headerData(int AiSection, Qt::Orientation AOrientation, int AiRole) const
{
    if (AOrientation != Qt::Horizontal)
        return {};
    if (AiRole == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    if (AiRole != Qt::DisplayRole)
        return {};
    switch (AiSection) {
    case colSel: return GetResStr(u"resCptLvDevSel");
    case colIp: return GetResStr(u"resCptLvDevIP");
    case colName: return GetResStr(u"resCptLvDevName");
    case colMac: return GetResStr(u"resCptLvDevMAC");
    case colVer: return GetResStr(u"resCptLvDevVer");
    default: return QString();
    }
}

Qt::ItemFlags TDevListModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // Not user-checkable: the list decides what a click or a key does to the
    // selection, so the view must not toggle the box on its own as well.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool TDevListModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int AiRole)
{
    if (AiRole != Qt::CheckStateRole || !AIndex.isValid() || AIndex.row() >= Count())
        return false;
    const int r = AIndex.row();
    TDevice *dev = LiveDev(r);
    if (!dev)
        return false;
    const bool checked = AValue.value<Qt::CheckState>() == Qt::Checked;
    // An unchanged state counts as success but emits nothing, so repeated clicks raise no signals.
    if (checked == dev->DbChecked)
        return true;
    // A device that did not answer the ping never becomes selected.
    if (checked && !Row(r).bPingReply)
        return false;
    dev->DbChecked = checked;
    // The row is redrawn before listeners hear of the change, so they see a view that is already
    // up to date. Unchecking is never refused, even for an unreachable device.
    RowChanged(r);
    emit checkChanged(dev, checked);
    return true;
}

quint64 TDevListModel::Append(TDevice *ADev)
{
    const int r = Count();
    // The new row always goes at the end, at the old count.
    beginInsertRows(QModelIndex(), r, r);
    TrDevRow row;
    row.Dev = ADev;
    row.Id = FNextId++;
    FRows.push_back(row);
    // The texts are copied once, here. Later changes to the device's fields do not reach the list.
    FTexts.push_back({ADev->DsIp, ADev->DsName, ADev->DsMac, ADev->DsVer});
    endInsertRows();
    // A module sharing an address marks the rows listed before it too.
    if (!ADev->SharedWith.isEmpty())
        for (int i = 0; i < r; ++i)
            if (Row(i).Dev && ADev->SharedWith.contains(FTexts[static_cast<size_t>(i)].sMac))
                emit dataChanged(index(i, colIp), index(i, colIp));
    return row.Id;
}

void TDevListModel::Clear()
{
    // With nothing to reset, no reset signals are sent. FNextId is kept, so an id handed out
    // before a Clear never matches a row added after it.
    if (FRows.empty() && !FShownDev)
        return;
    beginResetModel();
    FRows.clear();
    FTexts.clear();
    FShownDev = nullptr;
    endResetModel();
}

int TDevListModel::RowOfDev(const TDevice *ADev) const
{
    if (!ADev)
        return -1;
    for (int r = 0; r < Count(); ++r)
        if (Row(r).Dev == ADev)
            return r;
    return -1;
}

int TDevListModel::RowOfId(quint64 AId) const
{
    // A linear search by id. A result that arrives after its row is gone gets -1.
    for (int r = 0; r < Count(); ++r)
        if (Row(r).Id == AId)
            return r;
    return -1;
}

int TDevListModel::RowByMacIp(const TDevice *ADev) const
{
    if (!ADev)
        return -1;
    // This matches on the row's kept texts, not on its device, so a row whose device has left the
    // registry still matches. Among duplicates, the first row wins.
    for (int r = 0; r < Count(); ++r) {
        const TrTexts &t = FTexts[static_cast<size_t>(r)];
        if (t.sMac == ADev->DsMac && t.sIp == ADev->DsIp)
            return r;
    }
    return -1;
}

void TDevListModel::RowChanged(int AiRow)
{
    emit dataChanged(index(AiRow, 0), index(AiRow, colCount - 1));
}

void TDevListModel::SetPingReply(int AiRow, bool AbReply)
{
    // An out-of-range row or an unchanged value does nothing, so repeated equal pings do not
    // redraw the row.
    if (AiRow < 0 || AiRow >= Count() || FRows[static_cast<size_t>(AiRow)].bPingReply == AbReply)
        return;
    FRows[static_cast<size_t>(AiRow)].bPingReply = AbReply;
    RowChanged(AiRow);
}

void TDevListModel::SetSetFailed(int AiRow, bool AbFailed)
{
    if (AiRow < 0 || AiRow >= Count() || FRows[static_cast<size_t>(AiRow)].bSetFailed == AbFailed)
        return;
    FRows[static_cast<size_t>(AiRow)].bSetFailed = AbFailed;
    RowChanged(AiRow);
}

void TDevListModel::SetShownDev(const TDevice *ADev)
{
    if (ADev == FShownDev)
        return;
    // The old row is found before FShownDev is replaced. Both the old and the new row are then
    // redrawn, one losing bold and the other gaining it.
    const int before = RowOfDev(FShownDev);
    FShownDev = ADev;
    if (before >= 0)
        RowChanged(before);
    if (const int now = RowOfDev(ADev); now >= 0)
        RowChanged(now);
}

void TDevListModel::ChecksChanged()
{
    // Only the Sel column is reported, and only for the check and sort roles, so a sorting proxy
    // can re-sort on the new selection without redrawing the texts.
    if (!FRows.empty())
        emit dataChanged(index(0, colSel), index(Count() - 1, colSel), {Qt::CheckStateRole, kSortRole});
}
