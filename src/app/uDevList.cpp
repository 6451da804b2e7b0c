/*
 * Shows the transceiver's discovered modules in a sortable, filterable tree view whose rows come
 * from TDevListModel through a QSortFilterProxyModel; every action maps view rows back to source
 * rows first. Adding a row starts an echo on a thread pool, and its result is queued back to the
 * GUI thread, where it is checked against the row id and the live device registry before it marks
 * the row. Check changes all pass through SelectionChanged, which bulk operations hold back with
 * FBulkCheck and FBulkChanged so the grid and listeners hear once. Mouse and key handling goes
 * through eventFilter, and the context menu remembers its module by MAC and looks it up again for
 * each action. The destructor waits for pending echoes.
 */
#include "app/uDevList.h"
#include "app/uTrText.h"

#include "app/uParamGrid.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Room the name column keeps when the list is as narrow as it may get.
constexpr int cMinNameWidth = 72;
// Side room of a cell around its text (the view's margins and focus frame).
constexpr int cCellPadding = 16;

// The bound peer address wins when one is set; otherwise the device's own DsIp is pinged.
QString PingAddress(const TDevice *ADev)
{
    return ADev->BindPeerIP().isEmpty() ? ADev->DsIp : ADev->BindPeerIP();
}

} // namespace

// The probe gives three outcomes: reply, no reply, or unavailable when nothing can be learned.
TDevList::TPingProbe TDevList::DefaultPing()
{
    return [](const QString &AsIp) { return PingHostResult(AsIp); };
}

// FModel and FProxy come from the initializer list; the widgets are built before the closing
// FitColumns and UpdateCount calls, which use the view and the label.
TDevList::TDevList(QWidget *AParent)
    : QWidget(AParent)
    , FPing(DefaultPing())
    , FModel(new TDevListModel(this))
    , FProxy(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("cxGroupBoxDevsContent"));
    // At most 8 echoes run at once; the others wait in the pool's queue.
    FPingPool.setMaxThreadCount(8);

    // The find box narrows the rows to those whose address, name, MAC or
    // version contains its text, in any letter case; the header sorts.
    FProxy->setSourceModel(FModel);
    // A column of -1 lets the filter match on any column.
    FProxy->setFilterKeyColumn(-1);
    FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The model supplies separate sort keys under kSortRole, so the order need not follow the
    // display text.
    FProxy->setSortRole(TDevListModel::kSortRole);
    FProxy->setSortCaseSensitivity(Qt::CaseInsensitive);

    findEdit = new QLineEdit(this);
    findEdit->setObjectName(QStringLiteral("cxTextEditPos"));
    TrText(findEdit, "resFindDevice", "placeholderText");
    findEdit->setClearButtonEnabled(true);
    // The filter turns Up and Down in the find box into FindPrev and FindNext.
    findEdit->installEventFilter(this);
    findNextButton = new QToolButton(this);
    findNextButton->setObjectName(QStringLiteral("cxButtonFindNext"));
    findNextButton->setArrowType(Qt::DownArrow);
    TrText(findNextButton, "resFindNext", "toolTip");
    clearListButton = new QPushButton(this);
    TrText(clearListButton, "resCptClearLvDevs");
    clearListButton->setObjectName(QStringLiteral("cxButtonClearLvDevs"));

    devicesView = new QTreeView(this);
    devicesView->setObjectName(QStringLiteral("cxListViewDevs"));
    devicesView->setModel(FProxy);
    devicesView->setRootIsDecorated(false);
    devicesView->setItemsExpandable(false);
    devicesView->setUniformRowHeights(true);
    devicesView->setAllColumnsShowFocus(true);
    devicesView->setSelectionMode(QAbstractItemView::SingleSelection);
    devicesView->setSelectionBehavior(QAbstractItemView::SelectRows);
    devicesView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    devicesView->setIconSize(QSize(16, 16));
    TrText(devicesView, "resHintLvDevs", "toolTip");
    devicesView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView *h = devicesView->header();
    h->setStretchLastSection(false);
    h->setSectionsMovable(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    // Sized to their content when rows arrive (not on every change of a
    // check, which would measure every row each time); the name takes the rest.
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setSectionResizeMode(colName, QHeaderView::Stretch);
    // colOp is kept in the model but never shown; LvColumnAtX and ContentWidth count it as zero
    // width.
    devicesView->setColumnHidden(colOp, true);
    // The rows start in the order the modules answered; a header click sorts,
    // a third click on the same header goes back to that order.
    h->setSortIndicatorClearable(true);
    // A column of -1 means no column is sorted, so the view first shows the model's own row order.
    h->setSortIndicator(-1, Qt::AscendingOrder);
    devicesView->setSortingEnabled(true);
    // The viewport filter catches left-button releases for clicks, and the view filter catches
    // Space and Enter.
    devicesView->viewport()->installEventFilter(this);
    devicesView->installEventFilter(this);

    countLabel = new QLabel(this);
    countLabel->setObjectName(QStringLiteral("cxLabelDevsCount"));

    selectAllButton = new QPushButton(this);
    TrText(selectAllButton, "resCptSelectAll");
    selectAllButton->setObjectName(QStringLiteral("cxButton8"));
    invertButton = new QPushButton(this);
    TrText(invertButton, "resCptSelectInvert");
    invertButton->setObjectName(QStringLiteral("cxButton4"));
    autoSingleCheck = new QCheckBox(this);
    TrText(autoSingleCheck, "resCptAutoSingle");
    autoSingleCheck->setObjectName(QStringLiteral("cxCheckBoxAutoSingle"));
    autoSingleCheck->setChecked(false);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(findEdit, 1);
    top->addWidget(findNextButton);
    top->addWidget(clearListButton);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(selectAllButton);
    bottom->addWidget(invertButton);
    bottom->addWidget(autoSingleCheck);
    bottom->addStretch(1);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(4);
    lay->addLayout(top);
    lay->addWidget(devicesView, 1);
    lay->addWidget(countLabel);
    lay->addLayout(bottom);

    popupMenu = new QMenu(this);
    popupMenu->setObjectName(QStringLiteral("dxBarPopupMenuLv"));
    popupTitle = popupMenu->addSection(QStringLiteral("Module"));
    popupTitle->setObjectName(QStringLiteral("dxBarPopupMenuLvTitle"));
    queryAction = popupMenu->addAction(QString());
    TrText(queryAction, "resCptActionUartQuery");
    queryAction->setObjectName(QStringLiteral("dxBarLargeButtonLvQuery"));
    webAction = popupMenu->addAction(QString());
    TrText(webAction, "resOpenWebPage");
    webAction->setObjectName(QStringLiteral("dxBarLargeButtonLvWeb"));
    fwUpAction = popupMenu->addAction(QString());
    TrText(fwUpAction, "resCptActionFwUp");
    fwUpAction->setObjectName(QStringLiteral("dxBarLargeButtonLvFwUp"));
    fwUpManyAction = popupMenu->addAction(QString());
    TrText(fwUpManyAction, "resCptActionFwUpMany");
    fwUpManyAction->setObjectName(QStringLiteral("dxBarLargeButtonLvFwUpMany"));
    profilesAction = popupMenu->addAction(QString());
    TrText(profilesAction, "resCptActionProfiles");
    profilesAction->setObjectName(QStringLiteral("profilesAction"));
    exportListAction = popupMenu->addAction(QString());
    TrText(exportListAction, "resCptActionExportList");
    exportListAction->setObjectName(QStringLiteral("exportListAction"));

    // The web action checks this function for emptiness before it calls it, so it can be cleared
    // or replaced.
    OpenUrl = [](const QUrl &u) { return QDesktopServices::openUrl(u); };

    connect(clearListButton, &QPushButton::clicked, this, &TDevList::ClearList);
    connect(selectAllButton, &QPushButton::clicked, this, [this] { LvCheckAll(1); });
    connect(invertButton, &QPushButton::clicked, this, [this] { LvCheckAll(0); });
    connect(findNextButton, &QToolButton::clicked, this, &TDevList::FindNext);
    connect(findEdit, &QLineEdit::returnPressed, this, &TDevList::FindNext);
    connect(findEdit, &QLineEdit::textChanged, this, &TDevList::FindTextChanged);
    connect(devicesView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // No menu comes up for empty space or for a module already known to be unreachable.
        if (PopupAt(pos))
            popupMenu->popup(devicesView->viewport()->mapToGlobal(pos));
    });
    connect(queryAction, &QAction::triggered, this, [this] {
        if (TDevice *dev = PopupDev())
            ReadDev(dev);
    });
    connect(webAction, &QAction::triggered, this, [this] {
        if (TDevice *dev = PopupDev(); dev && OpenUrl)
            OpenUrl(QUrl(QStringLiteral("http://") + dev->DsIp));
    });
    connect(fwUpAction, &QAction::triggered, this, [this] {
        TDevice *dev = PopupDev();
        // With false, no new echo is sent and the last known answer is used; a module that did not
        // answer gets a warning in the log and no upgrade.
        if (dev && DevPingCheck(dev, false) && OnFwUpgrade)
            OnFwUpgrade(dev);
    });
    connect(fwUpManyAction, &QAction::triggered, this, [this] {
        if (OnFwUpgradeMany)
            OnFwUpgradeMany();
    });
    connect(profilesAction, &QAction::triggered, this, [this] {
        if (OnProfiles)
            OnProfiles();
    });
    connect(exportListAction, &QAction::triggered, this, [this] {
        if (OnExportList)
            OnExportList();
    });
    connect(FModel, &TDevListModel::checkChanged, this, [this] { SelectionChanged(); });
    // The count follows every change of the rows, the checks and the filter.
    for (QAbstractItemModel *m : {static_cast<QAbstractItemModel *>(FModel), static_cast<QAbstractItemModel *>(FProxy)}) {
        connect(m, &QAbstractItemModel::rowsInserted, this, &TDevList::UpdateCount);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &TDevList::UpdateCount);
        connect(m, &QAbstractItemModel::modelReset, this, &TDevList::UpdateCount);
        connect(m, &QAbstractItemModel::layoutChanged, this, &TDevList::UpdateCount);
    }
    // Only the model's data changes are connected here, because a change of a check alters the
    // selected count.
    connect(FModel, &QAbstractItemModel::dataChanged, this, &TDevList::UpdateCount);
    FFitTimer.setSingleShot(true);
    // A zero-interval single shot merges a burst of rowsInserted signals from one event-loop pass
    // into one FitColumns call.
    FFitTimer.setInterval(0);
    connect(&FFitTimer, &QTimer::timeout, this, &TDevList::FitColumns);
    connect(FModel, &QAbstractItemModel::rowsInserted, &FFitTimer, qOverload<>(&QTimer::start));
    connect(FModel, &QAbstractItemModel::modelReset, &FFitTimer, qOverload<>(&QTimer::start));
    FitColumns();
    UpdateCount();
}

TDevList::~TDevList()
{
    // Pool tasks capture this and post back to it; waiting here keeps any task from still running
    // once the members are gone.
    WaitForPings();
}

void TDevList::WaitForPings()
{
    FPingPool.waitForDone();
}

void TDevList::SetSend(ISend *ASend)
{
    FSend = ASend;
    // The model is given the transceiver's own registry, or none when ASend is null.
    FModel->SetDevices(ASend ? &ASend->GetDevices() : nullptr);
    UpdateCount();
}

// A yes/no probe cannot report prUnavailable, so with a probe set here only reply or no reply
// arrive. A null probe means later rows get no echo, and DevPingCheck keeps the last known answer.
void TDevList::SetPing(TPingFunc APing)
{
    if (!APing) {
        FPing = nullptr;
        return;
    }
    FPing = [ping = std::move(APing)](const QString &AsIp) { return ping(AsIp) ? prReply : prNoReply; };
}

void TDevList::SetFwUpVisible(bool AbVisible)
{
    fwUpAction->setVisible(AbVisible);
    fwUpManyAction->setVisible(AbVisible);
}

bool TDevList::DevAlive(const TDevice *ADev) const
{
    // The pointer is compared against the registry, so a device deleted or replaced there no
    // longer counts, even if a row still holds it.
    return ADev && FSend && FSend->GetDevices().Contains(ADev);
}

QString TDevList::DiffNetworkText(const TDevice *ADev) const
{
    // For example it gives the resource text, then a CR LF, then "[ip,name,mac]" taken from the
    // device.
    return QStringLiteral("%1:\r\n[%2,%3,%4]").arg(GetResStr(u"resDevDiffNetwork"), ADev->DsIp, ADev->DsName, ADev->DsMac);
}

// ---------------------------------------------------------------- rows

void TDevList::LvDevsAdd(TDevice *ADev)
{
    if (!ADev)
        return;
    // A new device is not selected; one that already is (a registry filled
    // before the list was shown) keeps its mark, since the check box shows
    // the device's own flag.
    const quint64 id = FModel->Append(ADev);
    // A longer version than any before needs a wider column: the window may
    // give the list more room.
    if (const int ver = devicesView->fontMetrics().horizontalAdvance(ADev->DsVer); ver > FVerWidth) {
        FVerWidth = ver;
        updateGeometry();
    }

    // The probe is copied by value, so a later SetPing does not change echoes already queued.
    const TPingProbe ping = FPing;
    if (!ping)
        return;
    // A module outside every local subnet answered on the link and is sent
    // to on the link; an echo would follow the routes and fail, marking a
    // module unreachable that the search just reached.
    if (!ADev->sOutsideNote.isEmpty())
        return;
    const QString ip = PingAddress(ADev);
    // Only id and the raw pointer go along; the pointer is compared, not used, until ApplyPing has
    // checked that the device is still in the registry.
    FPingPool.start([this, ping, ip, id, ADev] {
        // This call runs on a pool thread and may block for the whole echo timeout.
        const TPingResult result = ping(ip);
        // Back to the GUI thread; dropped if the list is gone by then.
        QMetaObject::invokeMethod(this, [this, id, ADev, result] { ApplyPing(id, ADev, result); },
                                  Qt::QueuedConnection);
    });
}

void TDevList::SayPingUnavailable()
{
    // Once: the same sentence for every module would bury the log.
    if (FPingUnavailableSaid)
        return;
    FPingUnavailableSaid = true;
    if (FMainLog)
        FMainLog->AddWarn(GetResStr(u"resPingUnavailable"));
}

void TDevList::ApplyPing(quint64 AId, TDevice *ADev, TPingResult AResult)
{
    // The row is looked up by id rather than by number, since rows may have been cleared or
    // removed between the start of the echo and its answer.
    const int row = FModel->RowOfId(AId);
    // The list was cleared, the transport switched or the device removed
    // meanwhile: the result belongs to nothing shown any more.
    if (row < 0 || FModel->Row(row).Dev != ADev || !DevAlive(ADev))
        return;
    if (AResult == prUnavailable) {
        // Nothing is known about the module: it stays usable.
        SayPingUnavailable();
        return;
    }
    const bool reply = AResult == prReply;
    // A reply also resets a row that an earlier check had marked unreachable.
    FModel->SetPingReply(row, reply);
    if (reply)
        return;
    if (FMainLog)
        FMainLog->AddWarn(DiffNetworkText(ADev));
    // Selected before the answer came: an unreachable device cannot stay
    // among the devices edits go to.
    if (ADev->DbChecked) {
        // DbChecked is the check box's own state, so it is cleared on the device; ChecksChanged
        // makes the model repaint, and SelectionChanged then tells the grid and listeners.
        ADev->DbChecked = false;
        FModel->ChecksChanged();
        SelectionChanged();
    }
}

// A device not in the list counts as reachable; only a recorded missing reply returns false.
bool TDevList::PingReply(const TDevice *ADev) const
{
    const int row = FModel->RowOfDev(ADev);
    return row < 0 || FModel->Row(row).bPingReply;
}

// With AbPing the echo runs at once on the calling thread and blocks it. An unavailable result
// keeps the row's previous state. For example, a row marked unreachable with AbPing false returns
// false and logs the warning.
bool TDevList::DevPingCheck(TDevice *ADev, bool AbPing)
{
    if (!ADev)
        return false;
    const int row = FModel->RowOfDev(ADev);
    bool reply = row < 0 || FModel->Row(row).bPingReply;
    if (AbPing && FPing) {
        const TPingResult result = FPing(PingAddress(ADev));
        if (result == prUnavailable)
            SayPingUnavailable();
        else
            reply = result == prReply;
        FModel->SetPingReply(row, reply);
    }
    if (reply)
        return true;
    if (FMainLog)
        FMainLog->AddWarn(DiffNetworkText(ADev));
    return false;
}

TDevice *TDevList::LvItemByDev(const TDevice *ADev) const
{
    // The match is by MAC and IP, so a different TDevice object describing the same module still
    // finds the row; the row's own pointer is returned.
    const int row = FModel->RowByMacIp(ADev);
    return row < 0 ? nullptr : FModel->Row(row).Dev;
}

bool TDevList::IsItemChecked(const TDevice *ADev) const
{
    return FModel->IsChecked(FModel->RowOfDev(ADev));
}

// The order of precedence is unreachable, then set failed, then checked or not; -1 means the
// device is not listed.
int TDevList::ItemImage(const TDevice *ADev) const
{
    const int row = FModel->RowOfDev(ADev);
    if (row < 0)
        return -1;
    const TDevListModel::TrDevRow &r = FModel->Row(row);
    if (!r.bPingReply)
        return kImgUnreachable;
    if (r.bSetFailed)
        return kImgSetFailed;
    return FModel->IsChecked(row) ? kImgSelected : kImgNotSelected;
}

void TDevList::SetDevImage(const TDevice *ADev, int AiImage)
{
    const int row = FModel->RowByMacIp(ADev);
    if (row < 0)
        return;
    // kImgUnreachable leaves the set-failed flag alone, and any other value, the selection images
    // included, only clears set-failed. Checks are not touched, and nothing here marks a row
    // reachable again.
    switch (AiImage) {
    case kImgSetFailed: FModel->SetSetFailed(row, true); break;
    case kImgUnreachable: FModel->SetPingReply(row, false); break;
    default: FModel->SetSetFailed(row, false); break;
    }
}

void TDevList::SetItemChecked(TDevice *ADev, bool AbChecked)
{
    const int row = FModel->RowOfDev(ADev);
    if (row >= 0)
        FModel->setData(FModel->index(row, colSel), AbChecked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void TDevList::SelectionChanged()
{
    // During a bulk change only the fact is recorded; the caller sends one notice at the end.
    if (FBulkCheck) {
        FBulkChanged = true;
        return;
    }
    if (FGrid)
        FGrid->GridDevsRowUpdate();
    if (OnSelectionChanged)
        OnSelectionChanged();
}

// AiMode above 0 checks every row, below 0 unchecks every row, and 0 inverts. For example, shown
// rows that are checked, unchecked and checked become unchecked, checked and unchecked with 0.
void TDevList::LvCheckAll(int AiMode)
{
    // The rows the find box shows: "Select All" after finding "gateway"
    // means the gateways, never modules the user cannot see.
    FBulkCheck = true;
    FBulkChanged = false;
    for (int i = 0; i < FProxy->rowCount(); ++i) {
        // Proxy rows are mapped to model rows, because checks live in the source model.
        const QModelIndex src = FProxy->mapToSource(FProxy->index(i, colSel));
        const bool now = FModel->IsChecked(src.row());
        const bool want = AiMode > 0 ? true : AiMode < 0 ? false : !now;
        FModel->setData(src, want ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    FBulkCheck = false;
    // One SelectionChanged is sent, and only if at least one check change arrived during the loop.
    if (FBulkChanged)
        SelectionChanged();
}

// X is in content coordinates, so the caller adds the scroll offset. Sections cannot be moved, so
// logical order is on-screen order, and hidden columns count as zero wide. For example, with the
// first two columns 30 and 100 wide, X=40 falls in [30,130) and gives the second column. A
// negative X gives 0, and an X past the end gives the last column.
int TDevList::LvColumnAtX(int X) const
{
    const QHeaderView *h = devicesView->header();
    if (X < 0)
        return 0;
    int left = 0;
    for (int c = 0; c < colCount; ++c) {
        const int w = devicesView->isColumnHidden(c) ? 0 : h->sectionSize(c);
        if (X >= left && X < left + w)
            return c;
        left += w;
    }
    return colCount - 1;
}

// ---------------------------------------------------------------- current row

int TDevList::RowAtViewport(const QPoint &APos) const
{
    const QModelIndex idx = devicesView->indexAt(APos);
    // The result is a source-model row, or -1 for empty space.
    return idx.isValid() ? FProxy->mapToSource(idx).row() : -1;
}

int TDevList::CurrentRow() const
{
    const QModelIndex idx = devicesView->currentIndex();
    return idx.isValid() ? FProxy->mapToSource(idx).row() : -1;
}

void TDevList::SetCurrentRow(int AiRow)
{
    // A row hidden by the find box maps to an invalid index, so the selection is cleared instead.
    const QModelIndex idx = AiRow < 0 ? QModelIndex() : FProxy->mapFromSource(FModel->index(AiRow, colIp));
    if (!idx.isValid()) {
        devicesView->selectionModel()->clear();
        return;
    }
    devicesView->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    devicesView->scrollTo(idx);
}

TDevice *TDevList::CurrentDev() const
{
    // The current row is -1 when none is current; the model resolves the row to its device.
    return FModel->LiveDev(CurrentRow());
}

QModelIndex TDevList::ViewIndexOf(const TDevice *ADev, int AiColumn) const
{
    const int row = FModel->RowOfDev(ADev);
    return row < 0 ? QModelIndex() : FProxy->mapFromSource(FModel->index(row, AiColumn));
}

void TDevList::ShowDev(TDevice *ADev)
{
    // The model learns which device the grid shows even when that device has no row.
    FModel->SetShownDev(ADev);
    if (const int row = FModel->RowOfDev(ADev); row >= 0)
        SetCurrentRow(row);
}

void TDevList::ReadDev(TDevice *ADev)
{
    // The highlighted row and the module the grid shows agree.
    ShowDev(ADev);
    if (OnDevParamsQuery)
        OnDevParamsQuery(ADev);
}

// A module known to be unreachable cannot be ticked; the new state is the opposite of the device's
// DbChecked flag.
void TDevList::ToggleRow(int AiRow)
{
    TDevice *dev = FModel->LiveDev(AiRow);
    if (!dev || !DevPingCheck(dev, false))
        return;
    FModel->setData(FModel->index(AiRow, colSel), dev->DbChecked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void TDevList::ActivateRow(int AiRow)
{
    TDevice *dev = FModel->LiveDev(AiRow);
    if (!dev || !DevPingCheck(dev, false))
        return;
    // Auto-single runs over every model row, those hidden by the find box included, unlike
    // LvCheckAll, so exactly one device stays selected.
    if (autoSingleCheck->isChecked()) {
        FBulkCheck = true;
        FBulkChanged = false;
        for (int r = 0; r < FModel->Count(); ++r)
            FModel->setData(FModel->index(r, colSel), r == AiRow ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        FBulkCheck = false;
        if (FBulkChanged)
            SelectionChanged();
    }
    ReadDev(dev);
}

// With auto-single off, a click in the selection column toggles the check and a click elsewhere
// reads the module; with it on, any click reads the module.
void TDevList::LvMouseUp(const QPoint &APos)
{
    // The row the click made current; a release outside it (a drag) does nothing.
    const int row = CurrentRow();
    if (row < 0 || RowAtViewport(APos) != row)
        return;
    if (!autoSingleCheck->isChecked()
        && LvColumnAtX(APos.x() + devicesView->horizontalScrollBar()->value()) == colSel) {
        ToggleRow(row);
        return;
    }
    ActivateRow(row);
}

// ---------------------------------------------------------------- popup

bool TDevList::PopupAt(const QPoint &AViewportPos)
{
    const int row = RowAtViewport(AViewportPos);
    TDevice *dev = FModel->LiveDev(row);
    if (!dev || !DevPingCheck(dev, false))
        return false;
    FPopupMac = dev->DsMac;
    popupTitle->setText(dev->DsMac);
    return true;
}

TDevice *TDevList::PopupDev() const
{
    // The result is null when there is no transceiver, no remembered MAC, or the module is gone
    // from the registry.
    if (!FSend || FPopupMac.isEmpty())
        return nullptr;
    return FSend->GetDevices().GetDevByMac(FPopupMac);
}

// The tooltip shows the exact text sent; each trigger sends it to whichever module the menu was
// last opened on.
QAction *TDevList::AddPerformEntry(const QString &AsCaption, const QString &AsSendText)
{
    QAction *a = popupMenu->addAction(AsCaption);
    a->setToolTip(AsSendText);
    connect(a, &QAction::triggered, this, [this, AsSendText] {
        if (TDevice *dev = PopupDev(); dev && FSend)
            FSend->SendStrToDev(dev, AsSendText);
    });
    return a;
}

// ---------------------------------------------------------------- clearing

void TDevList::LvClear()
{
    // Only the view side is cleared here; the registry is left untouched.
    FModel->Clear();
    FVerWidth = 0;
}

void TDevList::ClearList()
{
    // The grid is emptied first, then the rows, then the registry, so neither view holds rows for
    // devices about to be removed.
    if (FGrid)
        FGrid->ClearRows();
    LvClear();
    if (FSend) {
        // The current device goes first so that nothing refers to a removed one.
        FSend->SetCurrentDev(nullptr);
        FSend->GetDevices().Clear();
    }
    // Forgetting the MAC makes any pending menu action resolve to no module.
    FPopupMac.clear();
    UpdateCount();
    // The grid stays empty; only the tool bar that depends on the selection
    // hears about it.
    if (FGrid && FGrid->OnDevsRowUpdated)
        FGrid->OnDevsRowUpdated(false);
    if (OnSelectionChanged)
        OnSelectionChanged();
}

// ---------------------------------------------------------------- find

void TDevList::FindTextChanged(const QString &AsText)
{
    // Typing exactly "debug=on" or "debug=off" switches debug mode; the text is still applied as a
    // filter as well.
    if (AsText == QLatin1String("debug=on") || AsText == QLatin1String("debug=off")) {
        if (OnDebugSwitch)
            OnDebugSwitch(AsText == QLatin1String("debug=on"));
    }
    FProxy->setFilterFixedString(AsText);
    // The first match becomes current; finding reads nothing and selects
    // no device.
    if (FProxy->rowCount() > 0 && !AsText.isEmpty()) {
        const QModelIndex first = FProxy->index(0, colIp);
        devicesView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        devicesView->scrollTo(first);
    } else if (!AsText.isEmpty()) {
        devicesView->selectionModel()->clear();
    }
}

// Steps run over the shown rows only. For example, with 5 matches and the fifth current, a step of
// +1 gives 5, which is not below the count, so nothing moves; with nothing current, -1 jumps to
// the last match.
void TDevList::FindStep(int AiStep)
{
    const int count = FProxy->rowCount();
    if (count == 0)
        return;
    const QModelIndex cur = devicesView->currentIndex();
    const int at = cur.isValid() ? cur.row() + AiStep : (AiStep > 0 ? 0 : count - 1);
    // No wrap: past the last (or before the first) match the current row stays.
    if (at < 0 || at >= count)
        return;
    const QModelIndex idx = FProxy->index(at, colIp);
    devicesView->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    devicesView->scrollTo(idx);
}

void TDevList::FindNext()
{
    FindStep(1);
}

void TDevList::FindPrev()
{
    FindStep(-1);
}

// ---------------------------------------------------------------- count and size

QString TDevList::CountText() const
{
    const int total = FModel->Count();
    // The selected count comes from the registry, not from the rows; the shown count is added only
    // while the find box has text.
    const int selected = FSend ? FSend->GetDevices().SelectedCount() : 0;
    QString text = GetResStr(u"resDevListCount").arg(total).arg(selected);
    if (!findEdit->text().isEmpty())
        text += QStringLiteral("   ") + GetResStr(u"resDevListShown").arg(FProxy->rowCount());
    return text;
}

void TDevList::UpdateCount()
{
    countLabel->setText(CountText());
}

void TDevList::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() != QEvent::LanguageChange)
        return;
    // After a language change the count text is rebuilt, and the header captions are fetched again
    // by telling the view that every header changed.
    UpdateCount();
    emit FModel->headerDataChanged(Qt::Horizontal, 0, FModel->columnCount() - 1);
}

void TDevList::FitColumns()
{
    // The name column stretches and colOp is hidden, so only these four are fitted to their
    // content.
    for (int c : {int(colSel), int(colIp), int(colMac), int(colVer)})
        devicesView->resizeColumnToContents(c);
}

// Sample strings set the width, not the rows themselves, so the width does not jump as rows
// arrive; only the version column follows real content, through FVerWidth. The result is the four
// columns plus cMinNameWidth, twice the frame, a scroll bar and the layout's margins of 2 on each
// side.
int TDevList::ContentWidth() const
{
    const QFontMetrics fm = devicesView->fontMetrics();
    const QHeaderView *h = devicesView->header();
    const QStyle *st = devicesView->style();
    // The widest a column can get from what it may hold, or its caption.
    auto col = [&](int c, int textWidth) { return std::max(h->sectionSizeHint(c), textWidth + cCellPadding); };
    // Each column is at least as wide as a short version such as "V0.00".
    const int ver = std::max(FVerWidth, fm.horizontalAdvance(QStringLiteral("V0.00")));
    // The selection column holds a check indicator, a 16-pixel icon and 8 pixels of spacing.
    const int sel = st->pixelMetric(QStyle::PM_IndicatorWidth) + devicesView->iconSize().width() + 8;
    int w = col(colSel, sel) + col(colIp, fm.horizontalAdvance(QStringLiteral("255.255.255.255")))
            + col(colMac, fm.horizontalAdvance(QStringLiteral("DDDDDDDDDDDD"))) + col(colVer, ver) + cMinNameWidth;
    w += 2 * devicesView->frameWidth() + st->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QMargins m = layout()->contentsMargins();
    return w + m.left() + m.right();
}

QSize TDevList::minimumSizeHint() const
{
    // The width comes from the content estimate, and the height is left to the layout.
    return QSize(ContentWidth(), QWidget::minimumSizeHint().height());
}

QSize TDevList::sizeHint() const
{
    return QSize(ContentWidth(), QWidget::sizeHint().height());
}

// ---------------------------------------------------------------- events

bool TDevList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == devicesView->viewport() && AEvent->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(AEvent);
        if (me->button() == Qt::LeftButton)
            LvMouseUp(me->position().toPoint());
    } else if (AWatched == devicesView && AEvent->type() == QEvent::KeyPress) {
        // Arrows move the current row (the view does that); Space ticks it,
        // Enter reads it as a click would.
        auto *ke = static_cast<QKeyEvent *>(AEvent);
        // Space or Enter with Ctrl, Shift or Alt is passed through to the view's own handling; the
        // keypad flag alone still counts as unmodified.
        if (ke->modifiers() != Qt::NoModifier && ke->modifiers() != Qt::KeypadModifier)
            return QWidget::eventFilter(AWatched, AEvent);
        switch (ke->key()) {
        case Qt::Key_Space:
            ToggleRow(CurrentRow());
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            ActivateRow(CurrentRow());
            return true;
        default:
            break;
        }
    } else if (AWatched == findEdit && AEvent->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(AEvent);
        // Returning true keeps the line edit from also acting on Up and Down.
        if (ke->key() == Qt::Key_Down) {
            FindNext();
            return true;
        }
        if (ke->key() == Qt::Key_Up) {
            FindPrev();
            return true;
        }
    } else if (AWatched == findEdit && AEvent->type() == QEvent::MouseButtonRelease) {
        // A click selects the whole text, ready to be typed over.
        QTimer::singleShot(0, findEdit, [e = findEdit] { e->selectAll(); });
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
