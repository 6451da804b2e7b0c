#include "app/uDevList.h"

#include "app/uImages.h"
#include "app/uParamGrid.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"
#include "support/uRichEditCtrl.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

class TDevList::TDevItem : public QTreeWidgetItem {
public:
    TDevice *Dev = nullptr;
    bool bChecked = false;
    int iImage = kImgNotSelected;
    quint64 Id = 0;
    // The last ping's answer; a device is taken as reachable until a ping fails.
    bool bPingReply = true;
    // Ids the plug-ins gave this device's entries (-1: none).
    int NotifyId = -1;
    int NotifyLogId = -1;
};

namespace {

// ASCII letters only, as the find box compares.
QString AsciiUpper(const QString &s)
{
    QString r = s;
    for (QChar &c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - ('a' - 'A'));
    return r;
}

} // namespace

TDevList::TPingFunc TDevList::DefaultPing()
{
    // Until the program's own ICMP helper is available: the system's ping
    // program, one echo with a one-second wait. When it cannot run at all the
    // device counts as reachable, so that a missing tool never locks it out.
    return [](const QString &AsIp) {
        QProcess p;
        p.start(QStringLiteral("ping"), {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"),
                                          QStringLiteral("1"), AsIp});
        if (!p.waitForStarted(2000))
            return true;
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(1000);
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
}

TDevList::TDevList(QWidget *AParent)
    : QWidget(AParent)
    , FPing(DefaultPing())
{
    setObjectName(QStringLiteral("cxGroupBoxDevsContent"));
    FPingPool.setMaxThreadCount(8);

    cxTextEditPos = new QLineEdit(this);
    cxTextEditPos->setObjectName(QStringLiteral("cxTextEditPos"));
    cxTextEditPos->setPlaceholderText(QStringLiteral("Find device ..."));
    cxTextEditPos->setClearButtonEnabled(true);
    cxTextEditPos->installEventFilter(this);
    cxButtonFindNext = new QToolButton(this);
    cxButtonFindNext->setObjectName(QStringLiteral("cxButtonFindNext"));
    cxButtonFindNext->setArrowType(Qt::DownArrow);
    cxButtonFindNext->setToolTip(QStringLiteral("Find next"));
    cxButtonClearLvDevs = new QPushButton(GetResStr(u"resCptClearLvDevs"), this);
    cxButtonClearLvDevs->setObjectName(QStringLiteral("cxButtonClearLvDevs"));

    cxListViewDevs = new QTreeWidget(this);
    cxListViewDevs->setObjectName(QStringLiteral("cxListViewDevs"));
    cxListViewDevs->setColumnCount(colCount);
    cxListViewDevs->setHeaderLabels({GetResStr(u"resCptLvDevSel"), GetResStr(u"resCptLvDevIP"),
                                     GetResStr(u"resCptLvDevName"), GetResStr(u"resCptLvDevMAC"),
                                     GetResStr(u"resCptLvDevVer"), QString()});
    cxListViewDevs->setRootIsDecorated(false);
    cxListViewDevs->setItemsExpandable(false);
    cxListViewDevs->setUniformRowHeights(true);
    cxListViewDevs->setSelectionMode(QAbstractItemView::SingleSelection);
    cxListViewDevs->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxListViewDevs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxListViewDevs->setIconSize(QSize(32, 32));
    cxListViewDevs->setToolTip(GetResStr(u"resHintLvDevs"));
    cxListViewDevs->setContextMenuPolicy(Qt::CustomContextMenu);
    cxListViewDevs->setFrameShape(QFrame::NoFrame);
    QHeaderView *h = cxListViewDevs->header();
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(0);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setSectionResizeMode(colName, QHeaderView::Stretch);
    h->setDefaultAlignment(Qt::AlignCenter);
    // The designed widths, widened where this platform's font would cut a
    // full address or MAC short.
    const QFontMetrics fm = cxListViewDevs->fontMetrics();
    cxListViewDevs->setColumnWidth(colSel, 38);
    cxListViewDevs->setColumnWidth(colIp, std::max(100, fm.horizontalAdvance(QStringLiteral("255.255.255.255")) + 16));
    cxListViewDevs->setColumnWidth(colMac, std::max(90, fm.horizontalAdvance(QStringLiteral("DDDDDDDDDDDD")) + 16));
    cxListViewDevs->setColumnWidth(colVer, 60);
    cxListViewDevs->setColumnWidth(colOp, 0);
    cxListViewDevs->setColumnHidden(colOp, true);
    cxListViewDevs->viewport()->installEventFilter(this);

    cxButton8 = new QPushButton(GetResStr(u"resCptSelectAll"), this);
    cxButton8->setObjectName(QStringLiteral("cxButton8"));
    cxButton4 = new QPushButton(GetResStr(u"resCptSelectInvert"), this);
    cxButton4->setObjectName(QStringLiteral("cxButton4"));
    cxCheckBoxAutoSingle = new QCheckBox(GetResStr(u"resCptAutoSingle"), this);
    cxCheckBoxAutoSingle->setObjectName(QStringLiteral("cxCheckBoxAutoSingle"));
    cxCheckBoxAutoSingle->setChecked(false);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(cxTextEditPos, 1);
    top->addWidget(cxButtonFindNext);
    top->addWidget(cxButtonClearLvDevs);
    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(cxButton8);
    bottom->addWidget(cxButton4);
    bottom->addWidget(cxCheckBoxAutoSingle);
    bottom->addStretch(1);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(4);
    lay->addLayout(top);
    lay->addWidget(cxListViewDevs, 1);
    lay->addLayout(bottom);

    dxBarPopupMenuLv = new QMenu(this);
    dxBarPopupMenuLv->setObjectName(QStringLiteral("dxBarPopupMenuLv"));
    FPopupTitle = dxBarPopupMenuLv->addSection(QStringLiteral("Module"));
    dxBarLargeButtonLvQuery = dxBarPopupMenuLv->addAction(GetResStr(u"resCptActionUartQuery"));
    dxBarLargeButtonLvWeb = dxBarPopupMenuLv->addAction(GetResStr(u"resOpenWebPage"));
    dxBarLargeButtonLvFwUp = dxBarPopupMenuLv->addAction(GetResStr(u"resCptActionFwUp"));

    OpenUrl = [](const QUrl &u) { return QDesktopServices::openUrl(u); };

    connect(cxButtonClearLvDevs, &QPushButton::clicked, this, &TDevList::ClearList);
    connect(cxButton8, &QPushButton::clicked, this, [this] { LvCheckAll(1); });
    connect(cxButton4, &QPushButton::clicked, this, [this] { LvCheckAll(0); });
    connect(cxButtonFindNext, &QToolButton::clicked, this, &TDevList::FindNext);
    connect(cxTextEditPos, &QLineEdit::returnPressed, this, &TDevList::FindNext);
    connect(cxTextEditPos, &QLineEdit::textChanged, this, &TDevList::FindTextChanged);
    connect(cxListViewDevs, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (PopupAt(pos))
            dxBarPopupMenuLv->popup(cxListViewDevs->viewport()->mapToGlobal(pos));
    });
    connect(dxBarLargeButtonLvQuery, &QAction::triggered, this, [this] {
        if (TDevice *dev = PopupDev(); dev && OnDevParamsQuery)
            OnDevParamsQuery(dev);
    });
    connect(dxBarLargeButtonLvWeb, &QAction::triggered, this, [this] {
        if (TDevice *dev = PopupDev(); dev && OpenUrl)
            OpenUrl(QUrl(QStringLiteral("http://") + dev->DsIp));
    });
    connect(dxBarLargeButtonLvFwUp, &QAction::triggered, this, [this] {
        TDevice *dev = PopupDev();
        if (dev && DevPingCheck(dev, false) && OnFwUpgrade)
            OnFwUpgrade(dev);
    });
}

TDevList::~TDevList()
{
    WaitForPings();
}

void TDevList::WaitForPings()
{
    FPingPool.waitForDone();
}

void TDevList::SetFwUpVisible(bool AbVisible)
{
    dxBarLargeButtonLvFwUp->setVisible(AbVisible);
}

TDevList::TDevItem *TDevList::ItemCast(QTreeWidgetItem *AItem) const
{
    return static_cast<TDevItem *>(AItem);
}

const TDevList::TDevItem *TDevList::ItemCast(const QTreeWidgetItem *AItem) const
{
    return static_cast<const TDevItem *>(AItem);
}

TDevice *TDevList::DevOfItem(const QTreeWidgetItem *AItem) const
{
    return AItem ? ItemCast(AItem)->Dev : nullptr;
}

bool TDevList::IsItemChecked(const QTreeWidgetItem *AItem) const
{
    return AItem && ItemCast(AItem)->bChecked;
}

int TDevList::ItemImage(const QTreeWidgetItem *AItem) const
{
    return AItem ? ItemCast(AItem)->iImage : -1;
}

void TDevList::SetImage(TDevItem *AItem, int AiImage)
{
    AItem->iImage = AiImage;
    AItem->setIcon(colSel, QIcon(DevListImage(AiImage)));
}

bool TDevList::DevAlive(const TDevice *ADev) const
{
    return ADev && FSend && FSend->GetDevices().Contains(ADev);
}

QString TDevList::DiffNetworkText(const TDevice *ADev) const
{
    return QStringLiteral("%1:\r\n[%2,%3,%4]").arg(GetResStr(u"resDevDiffNetwork"), ADev->DsIp, ADev->DsName, ADev->DsMac);
}

void TDevList::LvDevsAdd(TDevice *ADev)
{
    if (!ADev)
        return;
    auto *item = new TDevItem;
    item->Dev = ADev;
    item->Id = FNextId++;
    // A new device is not selected; one that already is (a registry filled
    // before the list was shown) keeps its mark.
    item->bChecked = ADev->DbChecked;
    item->setText(colIp, ADev->DsIp);
    item->setText(colName, ADev->DsName);
    item->setText(colMac, ADev->DsMac);
    item->setText(colVer, ADev->DsVer);
    for (int c = colIp; c <= colVer; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
    SetImage(item, item->bChecked ? kImgSelected : kImgNotSelected);
    cxListViewDevs->addTopLevelItem(item);
    FItemsById.insert(item->Id, item);

    const TPingFunc ping = FPing;
    if (!ping)
        return;
    const QString ip = ADev->BindPeerIP().isEmpty() ? ADev->DsIp : ADev->BindPeerIP();
    const quint64 id = item->Id;
    FPingPool.start([this, ping, ip, id, ADev] {
        const bool reply = ping(ip);
        // Back to the GUI thread; dropped if the list is gone by then.
        QMetaObject::invokeMethod(this, [this, id, ADev, reply] { ApplyPing(id, ADev, reply); },
                                  Qt::QueuedConnection);
    });
}

void TDevList::ApplyPing(quint64 AId, TDevice *ADev, bool AbReply)
{
    TDevItem *item = FItemsById.value(AId, nullptr);
    // The list was cleared, the transport switched or the device removed
    // meanwhile: the result belongs to nothing shown any more.
    if (!item || item->Dev != ADev || !DevAlive(ADev))
        return;
    item->bPingReply = AbReply;
    if (AbReply)
        return;
    if (FMainLog)
        FMainLog->AddWarn(DiffNetworkText(ADev));
    // Selected before the answer came: an unreachable device cannot stay
    // among the devices edits go to.
    const bool wasSelected = ADev->DbChecked;
    ADev->DbChecked = false;
    item->bChecked = false;
    SetImage(item, kImgUnreachable);
    if (wasSelected) {
        if (FGrid)
            FGrid->GridDevsRowUpdate();
        if (OnSelectionChanged)
            OnSelectionChanged();
    }
}

TDevList::TDevItem *TDevList::ItemOfDev(const TDevice *ADev) const
{
    if (!ADev)
        return nullptr;
    for (TDevItem *item : FItemsById)
        if (item->Dev == ADev)
            return item;
    return nullptr;
}

bool TDevList::PingReply(const TDevice *ADev) const
{
    const TDevItem *item = ItemOfDev(ADev);
    return item ? item->bPingReply : true;
}

bool TDevList::DevPingCheck(TDevice *ADev, bool AbPing)
{
    if (!ADev)
        return false;
    TDevItem *item = ItemOfDev(ADev);
    bool reply = item ? item->bPingReply : true;
    if (AbPing && FPing) {
        reply = FPing(ADev->BindPeerIP().isEmpty() ? ADev->DsIp : ADev->BindPeerIP());
        if (item)
            item->bPingReply = reply;
    }
    if (reply)
        return true;
    if (FMainLog)
        FMainLog->AddWarn(DiffNetworkText(ADev));
    return false;
}

QTreeWidgetItem *TDevList::LvItemByDev(const TDevice *ADev) const
{
    if (!ADev)
        return nullptr;
    for (int i = 0; i < cxListViewDevs->topLevelItemCount(); ++i) {
        const TDevItem *item = ItemCast(cxListViewDevs->topLevelItem(i));
        if (item->Dev && item->Dev->DsMac == ADev->DsMac && item->Dev->DsIp == ADev->DsIp)
            return cxListViewDevs->topLevelItem(i);
    }
    return nullptr;
}

void TDevList::SetDevImage(const TDevice *ADev, int AiImage)
{
    if (QTreeWidgetItem *item = LvItemByDev(ADev))
        SetImage(ItemCast(item), AiImage);
}

void TDevList::SetItemChecked(QTreeWidgetItem *AItem, bool AbChecked)
{
    TDevItem *item = AItem ? ItemCast(AItem) : nullptr;
    if (!item || !item->Dev)
        return;
    TDevice *dev = item->Dev;
    if (AbChecked == dev->DbChecked) {
        item->bChecked = AbChecked;
        return;
    }
    // An unreachable device never becomes selected; its item keeps its mark.
    if (!item->bPingReply)
        return;
    item->bChecked = AbChecked;
    dev->DbChecked = AbChecked;
    SetImage(item, AbChecked ? kImgSelected : kImgNotSelected);
    if (FGrid)
        FGrid->GridDevsRowUpdate();
    if (OnSelectionChanged)
        OnSelectionChanged();
}

void TDevList::LvCheckAll(int AiMode)
{
    cxListViewDevs->setUpdatesEnabled(false);
    for (int i = 0; i < cxListViewDevs->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = cxListViewDevs->topLevelItem(i);
        const bool now = IsItemChecked(item);
        SetItemChecked(item, AiMode > 0 ? true : AiMode < 0 ? false : !now);
    }
    cxListViewDevs->setUpdatesEnabled(true);
}

int TDevList::LvColumnAtX(int X) const
{
    const QHeaderView *h = cxListViewDevs->header();
    if (X < 0)
        return 0;
    int left = 0;
    for (int c = 0; c < colCount; ++c) {
        const int w = cxListViewDevs->isColumnHidden(c) ? 0 : h->sectionSize(c);
        if (X >= left && X < left + w)
            return c;
        left += w;
    }
    return colCount - 1;
}

void TDevList::LvMouseUp(const QPoint &APos)
{
    const QList<QTreeWidgetItem *> sel = cxListViewDevs->selectedItems();
    QTreeWidgetItem *item = sel.isEmpty() ? nullptr : sel.first();
    if (!item || !cxListViewDevs->visualItemRect(item).contains(APos))
        return;
    TDevice *dev = DevOfItem(item);
    if (!DevAlive(dev) || !DevPingCheck(dev, false))
        return;
    if (cxCheckBoxAutoSingle->isChecked()) {
        LvCheckAll(-1);
        SetItemChecked(item, true);
        if (OnDevParamsQuery)
            OnDevParamsQuery(dev);
        return;
    }
    if (LvColumnAtX(APos.x() + cxListViewDevs->horizontalScrollBar()->value()) == colSel) {
        SetItemChecked(item, !IsItemChecked(item));
        return;
    }
    if (OnDevParamsQuery)
        OnDevParamsQuery(dev);
}

bool TDevList::PopupAt(const QPoint &AViewportPos)
{
    QTreeWidgetItem *item = cxListViewDevs->itemAt(AViewportPos);
    if (!item || !cxListViewDevs->visualItemRect(item).contains(AViewportPos))
        return false;
    TDevice *dev = DevOfItem(item);
    if (!DevAlive(dev) || !DevPingCheck(dev, false))
        return false;
    FPopupMac = dev->DsMac;
    FPopupTitle->setText(dev->DsMac);
    return true;
}

TDevice *TDevList::PopupDev() const
{
    if (!FSend || FPopupMac.isEmpty())
        return nullptr;
    return FSend->GetDevices().GetDevByMac(FPopupMac);
}

QAction *TDevList::AddPerformEntry(const QString &AsCaption, const QString &AsSendText)
{
    QAction *a = dxBarPopupMenuLv->addAction(AsCaption);
    a->setToolTip(AsSendText);
    connect(a, &QAction::triggered, this, [this, AsSendText] {
        if (TDevice *dev = PopupDev(); dev && FSend)
            FSend->SendStrToDev(dev, AsSendText);
    });
    return a;
}

void TDevList::LvClear()
{
    FItemsById.clear();
    cxListViewDevs->clear();
}

void TDevList::ClearList()
{
    if (FGrid)
        FGrid->ClearRows();
    LvClear();
    if (FSend) {
        // The current device goes first so that nothing refers to a removed one.
        FSend->SetCurrentDev(nullptr);
        FSend->GetDevices().Clear();
    }
    FPopupMac.clear();
    // The grid stays empty; only the tool bar that depends on the selection
    // hears about it.
    if (FGrid && FGrid->OnDevsRowUpdated)
        FGrid->OnDevsRowUpdated(false);
    if (OnSelectionChanged)
        OnSelectionChanged();
}

bool TDevList::ItemMatches(const QTreeWidgetItem *AItem, const QString &AsUpper)
{
    QStringList lines;
    for (int c = 0; c < colCount; ++c)
        lines << AItem->text(c);
    return AsciiUpper(lines.join(QLatin1Char('\n'))).contains(AsUpper);
}

void TDevList::FindFrom(int AiStart, bool AbClearFirst)
{
    const QString text = cxTextEditPos->text();
    if (text.isEmpty() || cxListViewDevs->topLevelItemCount() == 0)
        return;
    if (AbClearFirst)
        cxListViewDevs->clearSelection();
    const QString upper = AsciiUpper(text);
    for (int i = std::max(0, AiStart); i < cxListViewDevs->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = cxListViewDevs->topLevelItem(i);
        if (ItemMatches(item, upper)) {
            cxListViewDevs->setCurrentItem(item);
            item->setSelected(true);
            cxListViewDevs->scrollToItem(item);
            return;
        }
    }
}

void TDevList::FindTextChanged(const QString &AsText)
{
    if (AsText == QLatin1String("debug=on") || AsText == QLatin1String("debug=off")) {
        if (OnDebugSwitch)
            OnDebugSwitch(AsText == QLatin1String("debug=on"));
    }
    FindFrom(0, true);
}

void TDevList::FindNext()
{
    const QList<QTreeWidgetItem *> sel = cxListViewDevs->selectedItems();
    const int start = sel.isEmpty() ? 0 : cxListViewDevs->indexOfTopLevelItem(sel.first()) + 1;
    FindFrom(start, false);
}

bool TDevList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == cxListViewDevs->viewport() && AEvent->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(AEvent);
        if (me->button() == Qt::LeftButton)
            LvMouseUp(me->position().toPoint());
    } else if (AWatched == cxTextEditPos && AEvent->type() == QEvent::MouseButtonRelease) {
        // A click selects the whole text, ready to be typed over.
        QTimer::singleShot(0, cxTextEditPos, [e = cxTextEditPos] { e->selectAll(); });
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
