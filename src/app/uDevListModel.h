#pragma once
// The rows of the device list: one per module that answered the search, in
// the order they answered. A row refers to its device; the transceiver's
// registry owns the device. The selection is the device's DbChecked, read and
// written through Qt::CheckStateRole and kept nowhere else. What only the list
// knows about a device (whether it answered the ping, whether the last write
// to it failed, the plug-ins' ids) is kept on its row.

#include <QAbstractTableModel>

#include <vector>

class TDevice;
class TDevices;

class TDevListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colSel, colIp, colName, colMac, colVer, colOp, colCount };
    // What the header sorts by: the selection and marks, the address as a
    // number, the other columns as text.
    static constexpr int kSortRole = Qt::UserRole + 1;
    // The row's mark (TMark) for the Sel column's decoration.
    static constexpr int kMarkRole = Qt::UserRole + 2;
    enum TMark { mkNone, mkSetFailed, mkUnreachable };

    struct TrDevRow {
        TDevice *Dev = nullptr;
        quint64 Id = 0;
        // The last ping's answer; a device is taken as reachable until a ping fails.
        bool bPingReply = true;
        // The last write to the device failed or timed out.
        bool bSetFailed = false;
        // Where the device last was in the registry: checked first, so that
        // finding a live device costs nothing while the registry stays put.
        mutable int iRegIndex = -1;
    };

    explicit TDevListModel(QObject *AParent = nullptr);

    // The registry the rows' devices live in: a device it no longer holds is
    // shown from the texts kept on its row and never read again.
    void SetDevices(const TDevices *ADevs);

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int AiRole = Qt::DisplayRole) const override;
    QVariant headerData(int AiSection, Qt::Orientation AOrientation, int AiRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    // Qt::CheckStateRole on any column of a row selects or unselects its
    // device; refused for a device that did not answer the ping.
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int AiRole = Qt::EditRole) override;

    // Appends a row for ADev and returns its id (ids are never reused).
    quint64 Append(TDevice *ADev);
    void Clear();

    int Count() const { return static_cast<int>(FRows.size()); }
    const TrDevRow &Row(int AiRow) const { return FRows[static_cast<size_t>(AiRow)]; }
    // -1 when no row refers to ADev / has the id.
    int RowOfDev(const TDevice *ADev) const;
    int RowOfId(quint64 AId) const;
    // The first row whose device has ADev's MAC and IP, -1 without one.
    int RowByMacIp(const TDevice *ADev) const;
    // The row's device while the registry still holds it, else null.
    TDevice *LiveDev(int AiRow) const;
    bool IsChecked(int AiRow) const;
    int CheckedCount() const;

    void SetPingReply(int AiRow, bool AbReply);
    void SetSetFailed(int AiRow, bool AbFailed);
    // The device whose parameters the grid shows: its row is drawn in bold.
    void SetShownDev(const TDevice *ADev);
    // The devices' DbChecked changed behind the model's back.
    void ChecksChanged();

signals:
    // A row's device was selected or unselected through setData.
    void checkChanged(TDevice *ADev, bool AbChecked);

private:
    struct TrTexts {
        QString sIp, sName, sMac, sVer;
    };
    QString Text(int AiRow, int AiColumn) const;
    // The IP column's tool tip: a shared address, a foreign subnet.
    QString AddressNote(int AiRow) const;
    QVariant SortKey(int AiRow, int AiColumn) const;
    TMark Mark(int AiRow) const;
    void RowChanged(int AiRow);

    const TDevices *FDevs = nullptr;
    std::vector<TrDevRow> FRows;
    std::vector<TrTexts> FTexts;
    const TDevice *FShownDev = nullptr;
    quint64 FNextId = 1;
};
