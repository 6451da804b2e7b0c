/*
 * Builds and runs the CAN status tree. The constructor makes one bold category item with a child
 * item for each code in kRowOrder, and pairs each child with a TRowState that holds its kind and
 * the state it last showed. DoRcvCanStatus drops any report that is not for the device CurrentDev
 * returns. For the rest it finds the row by code, updates it through the matching *RowSet method
 * and sends state changes to LogChange. The cache timer restarts itself and puts every buffer row
 * back to normal. cxVerticalGrid1Click resizes the widget to the visible rows whenever the
 * category is clicked, expanded or collapsed.
 */
#include "app/uCanView.h"

#include "comm/uCanStatus.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QTime>

namespace {
const QString kNormalIcon = QStringLiteral(":/icons/can-normal.svg");
const QString kOverflowIcon = QStringLiteral(":/icons/can-overflow.svg");
const QString kConnectedIcon = QStringLiteral(":/icons/can-connected.svg");
const QString kUnunitedIcon = QStringLiteral(":/icons/can-ununited.svg");
// Each item keeps its name under this role, next to the translated caption it shows. Rows use
// "cxdtrw_" plus the code text, and the category uses a fixed name.
constexpr int kRoleName = Qt::UserRole + 1;

// Display order of the rows: CAN1, CAN2, then the serial side.
constexpr quint8 kRowOrder[] = {0x01, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x0C, 0x10, 0x11, 0x20, 0x21,
                                0x22, 0x25, 0x26, 0x27, 0x28, 0x00, 0x02, 0x0D, 0x0E, 0x12, 0x13};
}

// State kept next to each item, because the item's translated text cannot be read back as state.
// changeEvent redraws bNormal and bConnected in the new language, and DoRcvCanStatus compares with
// them to decide whether to log. lastDev, lastValue and lastMs hold the previous counter report;
// lastMs -1 means there is none yet.
struct TCanView::TRowState {
    QTreeWidgetItem *item = nullptr;
    quint8 code = 0;
    TCanItemKind kind = TCanItemKind::Unknown;
    bool bNormal = true;     // buffer
    bool bConnected = false; // link
    // Counter: the last report, for the rate.
    TDevice *lastDev = nullptr;
    quint32 lastValue = 0;
    qint64 lastMs = -1;
};

TCanView::TCanView(TClock &AClock, QWidget *AParent)
    : QTreeWidget(AParent), FClock(AClock), tmrCanCache(AClock.CreateTimer())
{
    setObjectName(QStringLiteral("cxVerticalGrid1"));
    setColumnCount(colCount);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The height rule counts whole rows: no frame around them.
    setFrameShape(QFrame::NoFrame);
    // cxVerticalGrid1Click sets the widget's height to the rows it shows, so there is nothing to
    // scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(colCaption, QHeaderView::Stretch);
    header()->setSectionResizeMode(colValue, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(colRate, QHeaderView::ResizeToContents);
    setIconSize(QSize(16, 16));

    FCategory = new QTreeWidgetItem(this);
    FCategory->setData(colCaption, kRoleName, QStringLiteral("cxVerticalGrid1CategoryRow_Can"));
    FCategory->setFirstColumnSpanned(true);
    FCategory->setFlags(Qt::ItemIsEnabled);
    QFont bold = font();
    bold.setBold(true);
    FCategory->setFont(colCaption, bold);
    // Every item is given the same kRowHeight, so the height rule (kRowHeight times the shown
    // rows) matches what is drawn.
    FCategory->setSizeHint(colCaption, QSize(0, kRowHeight));
    // kRowOrder lists 22 codes, so the category gets 22 children, and FRows keeps them in display
    // order. CanItemKind decides whether each one is a buffer, link or counter row.
    for (quint8 code : kRowOrder) {
        auto st = std::make_unique<TRowState>();
        st->code = code;
        st->kind = CanItemKind(code);
        st->item = new QTreeWidgetItem(FCategory);
        st->item->setData(colCaption, kRoleName, QStringLiteral("cxdtrw_") + CanCodeText(code));
        st->item->setFlags(Qt::ItemIsEnabled);
        st->item->setTextAlignment(colRate, Qt::AlignRight | Qt::AlignVCenter);
        st->item->setSizeHint(colCaption, QSize(0, kRowHeight));
        FRows.push_back(std::move(st));
    }

    // The handler restarts the timer after each tick, so it repeats every kCacheMs until
    // CanViewShow(false) stops it.
    tmrCanCache->OnTimeout = [this] {
        tmrCanCacheTimer();
        tmrCanCache->Start(kCacheMs);
    };
    // All three signals run the height rule again, because expanding or collapsing the category
    // changes how many rows show.
    connect(this, &QTreeWidget::itemClicked, this, [this] { cxVerticalGrid1Click(); });
    connect(this, &QTreeWidget::itemExpanded, this, [this] { cxVerticalGrid1Click(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { cxVerticalGrid1Click(); });
    // Captions and initial states are set last, because CanRowsInit walks FRows and FCategory,
    // which must exist by then.
    CanRowsInit();
}

TCanView::~TCanView() = default;

// Linear search over the row states. A code that is not in kRowOrder gives nullptr, which
// DoRcvCanStatus logs as an unknown report.
QTreeWidgetItem *TCanView::Row(quint8 ACode) const
{
    for (const auto &st : FRows)
        if (st->code == ACode)
            return st->item;
    return nullptr;
}

// Maps an item back to its state. An item not created for a code, such as the category, gives
// nullptr, and the *RowSet methods then do nothing.
TCanView::TRowState *TCanView::StateOf(QTreeWidgetItem *ARow) const
{
    for (const auto &st : FRows)
        if (st->item == ARow)
            return st.get();
    return nullptr;
}

bool TCanView::TimerActive() const
{
    return tmrCanCache->IsActive();
}

void TCanView::CanViewShow(bool AbShow)
{
    setVisible(AbShow);
    // Shown again while shown (every grid build does it): the period runs on,
    // or frequent clicks would keep an old overflow mark alive.
    if (AbShow) {
        if (!tmrCanCache->IsActive())
            tmrCanCache->Start(kCacheMs);
    }
    else
        tmrCanCache->Stop();
}

void TCanView::CanRowsInit()
{
    // Redrawing is held off while all 22 rows are reset, and turned back on at the end.
    setUpdatesEnabled(false);
    FCategory->setExpanded(false);
    FCategory->setText(colCaption, GetResStr(u"resCptcxVGridCateRow_Can"));
    setFixedHeight(kRowHeight);
    for (const auto &st : FRows) {
        const QString res = QStringLiteral("resCptcxdtw_") + CanCodeText(st->code);
        // Codes 0x09 and 0x0A take the CanCodeText of the code instead of a resource string. They
        // are hidden below, so the height rule does not count them.
        st->item->setText(colCaption, st->code == 0x09 || st->code == 0x0A ? CanCodeText(st->code) : GetResStr(res));
        st->item->setToolTip(colCaption, QStringLiteral("0x") + CanCodeText(st->code));
        // Forgetting the last report means the first counter report after a reset shows no rate.
        st->lastDev = nullptr;
        st->lastMs = -1;
        switch (st->kind) {
        case TCanItemKind::Buffer: CanBufRowSet(st->item, true); break;
        case TCanItemKind::Link: CanLinkRowSet(st->item, false); break;
        case TCanItemKind::Counter: CanCountRowSet(st->item, 0); break;
        case TCanItemKind::Unknown: break;
        }
        st->item->setText(colRate, QString());
        st->item->setHidden(st->code == 0x09 || st->code == 0x0A);
    }
    setUpdatesEnabled(true);
}

void TCanView::changeEvent(QEvent *AEvent)
{
    // The base class handles the event first. Only a language change re-translates anything: the
    // captions, plus the state words rebuilt from the stored bNormal and bConnected. Counter
    // values and rates are numbers and are left alone.
    QTreeWidget::changeEvent(AEvent);
    if (AEvent->type() != QEvent::LanguageChange)
        return;
    FCategory->setText(colCaption, GetResStr(u"resCptcxVGridCateRow_Can"));
    for (const auto &st : FRows) {
        if (st->code != 0x09 && st->code != 0x0A)
            st->item->setText(colCaption, GetResStr(QStringLiteral("resCptcxdtw_") + CanCodeText(st->code)));
        if (st->kind == TCanItemKind::Buffer)
            st->item->setText(colValue, GetResStr(st->bNormal ? u"resCANnormal" : u"resCANoverflow"));
        else if (st->kind == TCanItemKind::Link)
            st->item->setText(colValue, GetResStr(st->bConnected ? u"resConnected" : u"resununited"));
    }
}

void TCanView::CanBufRowSet(QTreeWidgetItem *ARow, bool AbNormal)
{
    TRowState *st = StateOf(ARow);
    // The row must belong to this view and be a buffer row. A row of another kind returns here, so
    // bNormal is never set on a link or counter row.
    if (!st || st->kind != TCanItemKind::Buffer)
        return;
    st->bNormal = AbNormal;
    ARow->setIcon(colValue, QIcon(AbNormal ? kNormalIcon : kOverflowIcon));
    ARow->setText(colValue, GetResStr(AbNormal ? u"resCANnormal" : u"resCANoverflow"));
}

void TCanView::CanLinkRowSet(QTreeWidgetItem *ARow, bool AbConnected)
{
    TRowState *st = StateOf(ARow);
    if (!st || st->kind != TCanItemKind::Link)
        return;
    st->bConnected = AbConnected;
    ARow->setIcon(colValue, QIcon(AbConnected ? kConnectedIcon : kUnunitedIcon));
    ARow->setText(colValue, GetResStr(AbConnected ? u"resConnected" : u"resununited"));
}

void TCanView::CanCountRowSet(QTreeWidgetItem *ARow, quint32 AiValue)
{
    TRowState *st = StateOf(ARow);
    if (!st || st->kind != TCanItemKind::Counter)
        return;
    // A count: never shown negative, whatever its top bit.
    ARow->setText(colValue, QString::number(AiValue));
}

void TCanView::DoRcvCanStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue)
{
    // The report is dropped when there is no device, no CurrentDev function, or the current device
    // is a different one.
    if (!ADev || !CurrentDev || CurrentDev() != ADev)
        return;
    QTreeWidgetItem *row = Row(ACanCmd);
    TRowState *st = row ? StateOf(row) : nullptr;
    if (!st) {
        // Logs a warning with the code in upper-case hex and the value read as signed 32-bit. For
        // example, code 0x2A with value 0xFFFFFFFF is shown as 2A and -1.
        if (FMainLog)
            FMainLog->AddWarn(QStringLiteral("收到未知CAN状态上报, CMD:%1, Value:%2")
                                  .arg(QString::number(ACanCmd, 16).toUpper(), QString::number(qint32(ACanValue))));
        return;
    }
    switch (st->kind) {
    case TCanItemKind::Buffer:
        // Any report for a buffer code counts as an overflow, whatever the value. The log line is
        // written only when the row was normal. The cache tick resets it, so a gateway that keeps
        // reporting produces at most one line per cache period.
        if (st->bNormal)
            LogChange(ADev, row, GetResStr(u"resCANoverflow"), true);
        CanBufRowSet(row, false);
        break;
    case TCanItemKind::Link: {
        // Only a value of 1 means connected. Going down is logged as a warning and coming up as
        // OK, and a repeat of the same state logs nothing.
        const bool connected = ACanValue == 1;
        if (connected != st->bConnected)
            LogChange(ADev, row, GetResStr(connected ? u"resConnected" : u"resununited"), !connected);
        CanLinkRowSet(row, connected);
        break;
    }
    case TCanItemKind::Counter: {
        const qint64 now = FClock.NowMs();
        QString rate;
        // A rate needs two reports of the same device; a count that went
        // back (the gateway restarted) starts over.
        if (st->lastDev == ADev && st->lastMs >= 0 && now > st->lastMs && ACanValue >= st->lastValue) {
            // Worked example: 1000 at 10000 ms, then 1600 at 13000 ms, gives 600*1000/3000 = 200,
            // shown as "200/s". A rise of 150 over the same 3 seconds gives 50, shown as "50.0/s".
            // The now > lastMs check keeps the divisor above zero.
            const double perSec = double(ACanValue - st->lastValue) * 1000.0 / double(now - st->lastMs);
            rate = QStringLiteral("%1/s").arg(QString::number(perSec, 'f', perSec < 100 ? 1 : 0));
        }
        // These are stored even when no rate was shown, so this report becomes the base for the
        // next one.
        st->lastDev = ADev;
        st->lastValue = ACanValue;
        st->lastMs = now;
        CanCountRowSet(row, ACanValue);
        // An empty rate clears the one shown before.
        row->setText(colRate, rate);
        break;
    }
    case TCanItemKind::Unknown:
        break;
    }
}

void TCanView::LogChange(TDevice *ADev, QTreeWidgetItem *ARow, const QString &AsState, bool AbWarn)
{
    if (!FMainLog)
        return;
    // The line reads: time in milliseconds, the device's DsIp, the row's trimmed caption, then the
    // state. AbWarn chooses whether it goes in as a warning or as OK.
    const QString line = QStringLiteral("%1 %2 %3: %4")
                             .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), ADev->DsIp,
                                  ARow->text(colCaption).trimmed(), AsState);
    if (AbWarn)
        FMainLog->AddWarn(line);
    else
        FMainLog->AddOk(line);
}

void TCanView::tmrCanCacheTimer()
{
    // Overflow marks disappear here unless a new report sets them again. This return to normal
    // writes no log line.
    for (const auto &st : FRows)
        if (st->kind == TCanItemKind::Buffer)
            CanBufRowSet(st->item, true);
}

void TCanView::cxVerticalGrid1Click()
{
    // One row for the category, plus one for each visible child when it is expanded. Expanded with
    // 22 children, two of them hidden, gives 21 rows, so 29*21 = 609 px. Collapsed, it is 29 px.
    int rows = 1;
    if (FCategory->isExpanded())
        for (int i = 0; i < FCategory->childCount(); ++i)
            rows += FCategory->child(i)->isHidden() ? 0 : 1;
    setFixedHeight(kRowHeight * rows);
}
