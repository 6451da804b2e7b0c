#include "app/uMain.h"

#include "app/uDevList.h"
#include "app/uFwUpEntry.h"
#include "app/uIcons.h"
#include "app/uLogView.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "catalog/uDmDatabase.h"
#include "comm/uCfgMode.h"
#include "comm/uCommCtrl.h"
#include "comm/uTRX.h"
#include "comm/uUartTrx.h"
#include "comm/uUdpTrx.h"
#include "fwup/uPingHost.h"
#include "i18n/uLanguageRes.h"
#include "support/uGlobals.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

constexpr int kSearchWaitMs = 500;
constexpr int kUartReadIntervalMs = 50;
constexpr int kDefBaud = 115200;

const char *const kFirewallMessage = "请关闭防火墙！\r\nPlease close firewall!";

// The seven combo texts kept in SoftCfg.ini, by the names the program uses.
struct TSoftCfgItem {
    const char *key;
    QComboBox *TfrmMain::*combo;
};
const TSoftCfgItem kSoftCfgItems[] = {
    {"dxBarComboBaud", &TfrmMain::dxBarComboBaud},         {"dxBarComboByteSize", &TfrmMain::dxBarComboByteSize},
    {"dxBarComboCommName", &TfrmMain::dxBarComboCommName}, {"dxBarComboFC", &TfrmMain::dxBarComboFC},
    {"dxBarComboLoIp", &TfrmMain::dxBarComboLoIp},         {"dxBarComboParity", &TfrmMain::dxBarComboParity},
    {"dxBarComboStopBits", &TfrmMain::dxBarComboStopBits},
};

QComboBox *MakeCombo(const QStringList &items, const QString &current, bool editable, int width = 0)
{
    auto *c = new QComboBox;
    c->addItems(items);
    c->setEditable(editable);
    if (!current.isEmpty())
        c->setCurrentText(current);
    if (width > 0)
        c->setMinimumWidth(width);
    return c;
}

QStringList ParityNames()
{
    QStringList l;
    FillParityNames(l, prNone);
    return l;
}
QStringList ByteSizeNames()
{
    QStringList l;
    FillByteSizeNames(l, bs8);
    return l;
}
QStringList StopBitsNames()
{
    QStringList l;
    FillStopBitsNames(l, sb1);
    return l;
}

// Selects the item named by text, else the default item.
void SelectOrDefault(QComboBox *c, const QStringList &items, const QString &text, const QString &def)
{
    c->clear();
    c->addItems(items);
    const int i = c->findText(text);
    c->setCurrentIndex(i >= 0 ? i : c->findText(def));
}

} // namespace

TfrmMain::TfrmMain(TMainEnv AEnv, QWidget *parent) : QMainWindow(parent), FEnv(std::move(AEnv))
{
    setObjectName(QStringLiteral("frmMain"));
    BuildActions();
    BuildToolBar();
    BuildCentre();
    statusBar()->setSizeGripEnabled(true);
    // The combo texts are restored before the window's own create handler runs.
    RestoreSoftCfg();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
    StoreSoftCfg();
}

bool TfrmMain::UsesUdp() const
{
    return ActionUseUdp->isChecked();
}

// ---------------------------------------------------------------- composition

void TfrmMain::BuildActions()
{
    auto make = [this](const char *name, const char *resId, TIconKind icon) {
        auto *a = new QAction(MakeIcon(icon), GetResStr(QString::fromLatin1(resId)), this);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    ActionUseUdp = make("ActionUseUdp", "resCptActionUseUdp", TIconKind::Udp);
    ActionUseUart = make("ActionUseUart", "resCptActionUseUart", TIconKind::Uart);
    ActionSearch = make("ActionSearch", "resCptActionSearch", TIconKind::Search);
    ActionUartOpen = make("ActionUartOpen", "resCptActionUartOpen", TIconKind::SerialOpen);
    ActionUartClose = make("ActionUartClose", "resCptActionUartClose", TIconKind::SerialClose);
    ActionEnCfg = make("ActionEnCfg", "resCptActionEnCfg", TIconKind::EnCfg);
    ActionUartQuery = make("ActionUartQuery", "resCptActionUartQuery", TIconKind::Query);
    ActionEntm = make("ActionEntm", "resCptActionEntm", TIconKind::Entm);
    ActionFwUp = make("ActionFwUp", "resCptActionFwUp", TIconKind::FwUp);
    ActionSetCare = new QAction(QStringLiteral("指令集维护"), this);
    ActionParamsIE = new QAction(QStringLiteral("ParamsIE"), this);
    ActionSoftCfg = new QAction(QStringLiteral("软件设置"), this);
    ActionSend = new QAction(GetResStr(u"resCptActionSend"), this);
    ActionSend->setObjectName(QStringLiteral("ActionSend"));

    ActionUseUdp->setCheckable(true);
    ActionUseUart->setCheckable(true);
    ActionUseUdp->setChecked(true);
    FTrxGroup = new QActionGroup(this);
    FTrxGroup->addAction(ActionUseUdp);
    FTrxGroup->addAction(ActionUseUart);
    FTrxGroup->setExclusive(true);

    connect(ActionUseUdp, &QAction::triggered, this, &TfrmMain::ActionUseUdpExecute);
    connect(ActionUseUart, &QAction::triggered, this, &TfrmMain::ActionUseUartExecute);
    connect(ActionSearch, &QAction::triggered, this, &TfrmMain::ActionSearchExecute);
    connect(ActionUartOpen, &QAction::triggered, this, &TfrmMain::ActionUartOpenExecute);
    connect(ActionUartClose, &QAction::triggered, this, &TfrmMain::ActionUartCloseExecute);
    connect(ActionEnCfg, &QAction::triggered, this, &TfrmMain::ActionEnCfgExecute);
    connect(ActionEntm, &QAction::triggered, this, &TfrmMain::ActionEntmExecute);
    connect(ActionSend, &QAction::triggered, this, &TfrmMain::ActionSendExecute);
    connect(ActionFwUp, &QAction::triggered, this, &TfrmMain::ActionFwUpExecute);
}

void TfrmMain::BuildToolBar()
{
    auto *bar = new QToolBar(QStringLiteral("MainTool"), this);
    bar->setObjectName(QStringLiteral("MainTool"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    auto button = [bar](QAction *a, const char *name) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(32, 32));
        b->setAutoRaise(true);
        if (a)
            b->setDefaultAction(a);
        // A tool bar shows or hides its widgets through the action it wraps them in.
        b->setProperty("barAction", QVariant::fromValue(bar->addWidget(b)));
        return b;
    };

    dxBarLargeButtonUseUdp = button(ActionUseUdp, "dxBarLargeButtonUseUdp");
    dxBarLargeButtonUseUart = button(ActionUseUart, "dxBarLargeButtonUseUart");
    bar->addSeparator();

    // Search drop-down: search word, port, and the (never shown) local address.
    dxBarLargeButtonSearch = button(ActionSearch, "dxBarLargeButtonSearch");
    {
        auto *menu = new QMenu(dxBarLargeButtonSearch);
        auto *form = new QWidget;
        auto *lay = new QFormLayout(form);
        auto *title = new QLabel(GetResStr(u"resSearchParamSet"));
        QFont tf = title->font();
        tf.setBold(true);
        title->setFont(tf);
        lay->addRow(title);
        dxBarEditSearchWord = new QLineEdit;
        dxBarEditSearchWord->setObjectName(QStringLiteral("dxBarEditSearchWord"));
        dxBarEditSearchPort = new QLineEdit(QStringLiteral("48899"));
        dxBarEditSearchPort->setObjectName(QStringLiteral("dxBarEditSearchPort"));
        // The local address combo is kept (its text is stored) but never shown.
        dxBarComboLoIp = MakeCombo({}, {}, true);
        dxBarComboLoIp->setParent(form);
        dxBarComboLoIp->setObjectName(QStringLiteral("dxBarComboLoIp"));
        dxBarComboLoIp->setVisible(false);
        lay->addRow(GetResStr(u"resSearchWord"), dxBarEditSearchWord);
        lay->addRow(GetResStr(u"resPort"), dxBarEditSearchPort);
        auto *wa = new QWidgetAction(menu);
        wa->setDefaultWidget(form);
        menu->addAction(wa);
        dxBarLargeButtonSearch->setMenu(menu);
        dxBarLargeButtonSearch->setPopupMode(QToolButton::MenuButtonPopup);
        FSearchPopup = form;
        auto changed = [this] {
            if (!FbLoadingSearch)
                UdpTrxParamSet();
        };
        connect(dxBarEditSearchWord, &QLineEdit::textChanged, this, changed);
        connect(dxBarEditSearchPort, &QLineEdit::textChanged, this, changed);
    }

    // Serial drop-down: the six port settings.
    dxBarLargeButtonUartSwitch = button(ActionUartOpen, "dxBarLargeButtonUartSwitch");
    {
        auto *menu = new QMenu(dxBarLargeButtonUartSwitch);
        auto *form = new QWidget;
        auto *lay = new QFormLayout(form);
        auto *title = new QLabel(GetResStr(u"resSerialParamSet"));
        QFont tf = title->font();
        tf.setBold(true);
        title->setFont(tf);
        lay->addRow(title);
        dxBarComboCommName = MakeCombo(GetComPortNames(), {}, true, 70);
        dxBarComboBaud = MakeCombo({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000",
                                    "57600", "115200"},
                                   QStringLiteral("115200"), true);
        dxBarComboParity = MakeCombo(ParityNames(), QStringLiteral("None"), false);
        dxBarComboByteSize = MakeCombo(ByteSizeNames(), QStringLiteral("_8"), false);
        dxBarComboStopBits = MakeCombo(StopBitsNames(), QStringLiteral("_1"), false);
        dxBarComboFC = MakeCombo({"NFC", "FC"}, QStringLiteral("NFC"), false);
        const std::pair<QComboBox *, const char *> combos[] = {
            {dxBarComboCommName, "dxBarComboCommName"}, {dxBarComboBaud, "dxBarComboBaud"},
            {dxBarComboParity, "dxBarComboParity"},     {dxBarComboByteSize, "dxBarComboByteSize"},
            {dxBarComboStopBits, "dxBarComboStopBits"}, {dxBarComboFC, "dxBarComboFC"}};
        for (const auto &[combo, name] : combos) {
            combo->setObjectName(QString::fromLatin1(name));
            connect(combo, &QComboBox::currentTextChanged, this, [this] { UartTrxParamSet(); });
        }
        lay->addRow(GetResStr(u"resSerialName"), dxBarComboCommName);
        lay->addRow(GetResStr(u"resBaud"), dxBarComboBaud);
        lay->addRow(GetResStr(u"resParity"), dxBarComboParity);
        lay->addRow(GetResStr(u"resDataBit"), dxBarComboByteSize);
        lay->addRow(GetResStr(u"resStopBit"), dxBarComboStopBits);
        lay->addRow(GetResStr(u"resFC"), dxBarComboFC);
        auto *wa = new QWidgetAction(menu);
        wa->setDefaultWidget(form);
        menu->addAction(wa);
        // The port list is refilled each time the drop-down opens.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            const QString keep = dxBarComboCommName->currentText();
            QSignalBlocker block(dxBarComboCommName);
            dxBarComboCommName->clear();
            dxBarComboCommName->addItems(GetComPortNames());
            dxBarComboCommName->setCurrentText(keep);
        });
        dxBarLargeButtonUartSwitch->setMenu(menu);
        dxBarLargeButtonUartSwitch->setPopupMode(QToolButton::MenuButtonPopup);
    }

    dxBarLargeButtonEnCfg = button(ActionEnCfg, "dxBarLargeButtonEnCfg");
    dxBarLargeButtonUartQuery = button(ActionUartQuery, "dxBarLargeButtonUartQuery");
    dxBarLargeButtonEntm = button(ActionEntm, "dxBarLargeButtonEntm");
    bar->addSeparator();
    dxBarLargeButtonFwUp = button(ActionFwUp, "dxBarLargeButtonFwUp");
    bar->addSeparator();
    dxBarLargeButtonUiDebug = button(nullptr, "dxBarLargeButtonUiDebug");
    dxBarLargeButtonUiDebug->setText(QStringLiteral("Debug"));
    dxBarLargeButtonUiDebug->setIcon(MakeIcon(TIconKind::Debug));
    dxBarLargeButtonSetCare = button(ActionSetCare, "dxBarLargeButtonSetCare");
    dxBarLargeButtonParamsIE = button(ActionParamsIE, "dxBarLargeButtonParamsIE");
    dxBarLargeButtonSoftCfg = button(ActionSoftCfg, "dxBarLargeButtonSoftCfg");
    bar->addSeparator();
    dxBarLargeButtonLang = button(nullptr, "dxBarLargeButtonLang");
    dxBarLargeButtonLang->setText(GetResStr(u"resCptdxBarLargeButtonLang"));
    dxBarLargeButtonLang->setIcon(MakeIcon(TIconKind::Language));
    {
        auto *menu = new QMenu(dxBarLargeButtonLang);
        auto *en = menu->addAction(QStringLiteral("English"));
        en->setCheckable(true);
        en->setChecked(true);
        dxBarLargeButtonLang->setMenu(menu);
        dxBarLargeButtonLang->setPopupMode(QToolButton::InstantPopup);
    }
    // Items the program never shows on this tool bar.
    for (QToolButton *b : {dxBarLargeButtonUiDebug, dxBarLargeButtonSetCare, dxBarLargeButtonParamsIE,
                           dxBarLargeButtonSoftCfg})
        SetBarButtonVisible(b, false);
}

void TfrmMain::BuildCentre()
{
    FSplitterMain = new QSplitter(Qt::Horizontal, this);
    FSplitterMain->setObjectName(QStringLiteral("SplitterMain"));

    // Left: the device list.
    cxGroupBoxDevs = new QGroupBox(GetResStr(u"resCptcxGroupBoxDevs"));
    cxGroupBoxDevs->setObjectName(QStringLiteral("cxGroupBoxDevs"));
    {
        auto *lay = new QVBoxLayout(cxGroupBoxDevs);
        lay->setContentsMargins(4, 4, 4, 4);
        lvDevs = new TDevList;
        lvDevs->setObjectName(QStringLiteral("lvDevs"));
        lay->addWidget(lvDevs);
    }

    // Middle: the parameter grid, the CAN status area and the perform tool bar.
    cxGroupBoxParams = new QGroupBox(GetResStr(u"resParamArea"));
    cxGroupBoxParams->setObjectName(QStringLiteral("cxGroupBoxParams"));
    {
        auto *lay = new QVBoxLayout(cxGroupBoxParams);
        lay->setContentsMargins(4, 4, 4, 4);
        cxVerticalGridParams = new TParamGrid;
        cxVerticalGridParams->setObjectName(QStringLiteral("cxVerticalGridParams"));
        lay->addWidget(cxVerticalGridParams, 1);
        cxGridCan = new QTableWidget(0, 2);
        cxGridCan->setObjectName(QStringLiteral("cxGridCan"));
        cxGridCan->setVisible(false);
        cxGridCan->horizontalHeader()->setStretchLastSection(true);
        cxGridCan->verticalHeader()->setVisible(false);
        cxGridCan->setMaximumHeight(160);
        lay->addWidget(cxGridCan);
        RzToolbarPfm = new QToolBar;
        RzToolbarPfm->setObjectName(QStringLiteral("RzToolbarPfm"));
        RzToolbarPfm->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        btnSet = new QToolButton;
        btnSet->setObjectName(QStringLiteral("btnSet"));
        btnSet->setText(GetResStr(u"resCptbtnSet"));
        btnSet->setIcon(MakeIcon(TIconKind::Set));
        btnSet->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        RzToolbarPfm->addWidget(btnSet);
        RzToolbarPfm->setVisible(false);
        lay->addWidget(RzToolbarPfm);
    }

    // Right: the log view, the send box and its two buttons.
    cxGroupBoxLog = new QGroupBox(QStringLiteral("LOG"));
    cxGroupBoxLog->setObjectName(QStringLiteral("cxGroupBoxLog"));
    {
        auto *lay = new QVBoxLayout(cxGroupBoxLog);
        lay->setContentsMargins(4, 4, 4, 4);
        FSplitterLog = new QSplitter(Qt::Vertical);
        FSplitterLog->setObjectName(QStringLiteral("SplitterLog"));
        cxRichEditLog = new TLogView;
        cxRichEditLog->setObjectName(QStringLiteral("cxRichEditLog"));
        cxRichEditLog->setFrameShape(QFrame::NoFrame);
        auto *sendBox = new QWidget;
        auto *sendLay = new QVBoxLayout(sendBox);
        sendLay->setContentsMargins(0, 0, 0, 0);
        cxRichEditSend = new QPlainTextEdit;
        cxRichEditSend->setObjectName(QStringLiteral("cxRichEditSend"));
        cxRichEditSend->setPlaceholderText(QStringLiteral("AT+VER"));
        cxRichEditSend->installEventFilter(this);
        sendLay->addWidget(cxRichEditSend);
        auto *buttons = new QHBoxLayout;
        cxButton9 = new QPushButton;
        cxButton9->setObjectName(QStringLiteral("cxButton9"));
        cxButton9->setText(ActionSend->text());
        cxButton9->installEventFilter(this);
        connect(cxButton9, &QPushButton::clicked, ActionSend, &QAction::trigger);
        cxButton10 = new QPushButton(GetResStr(u"resCptClear"));
        cxButton10->setObjectName(QStringLiteral("cxButton10"));
        connect(cxButton10, &QPushButton::clicked, this, &TfrmMain::ClearSendAndLog);
        buttons->addStretch(1);
        buttons->addWidget(cxButton9);
        buttons->addWidget(cxButton10);
        sendLay->addLayout(buttons);
        FSplitterLog->addWidget(cxRichEditLog);
        FSplitterLog->addWidget(sendBox);
        FSplitterLog->setStretchFactor(0, 4);
        FSplitterLog->setStretchFactor(1, 1);
        lay->addWidget(FSplitterLog);
    }

    FSplitterMain->addWidget(cxGroupBoxDevs);
    FSplitterMain->addWidget(cxGroupBoxParams);
    FSplitterMain->addWidget(cxGroupBoxLog);
    FSplitterMain->setStretchFactor(0, 2);
    FSplitterMain->setStretchFactor(1, 4);
    FSplitterMain->setStretchFactor(2, 3);
    // The splitters only resize; none of them collapses a pane.
    for (QSplitter *s : {FSplitterMain, FSplitterLog}) {
        s->setChildrenCollapsible(false);
        for (int i = 0; i < s->count(); ++i)
            s->setCollapsible(i, false);
    }
    setCentralWidget(FSplitterMain);
}

// ---------------------------------------------------------------- lifecycle

void TfrmMain::FormCreate()
{
    ViewsClear();
    FLogSink = std::make_shared<TGuiLogSink>(cxRichEditLog);
    FMainLog = std::make_unique<TRichEditCtrl>(FLogSink, QString());
    FMainLog->HeadFilter = gDefHeadFilter;

    // The grid, the read and set workflows and the device list share the main log.
    FWorkflows = std::make_unique<TParamWorkflows>(cxVerticalGridParams, FMainLog.get());
    cxVerticalGridParams->SetMainLog(FMainLog.get());
    lvDevs->SetMainLog(FMainLog.get());
    lvDevs->SetGrid(cxVerticalGridParams);
    FWorkflows->SetDevList(lvDevs);
    lvDevs->SetPing(FEnv.Ping ? FEnv.Ping : [](const QString &ip) { return PingHost(ip); });
    lvDevs->OnDevParamsQuery = [this](TDevice *d) { FWorkflows->DevParamsQuery(d); };
    lvDevs->OnFwUpgrade = [this](TDevice *d) {
        GetISubjectFwUp();
        FFwUp->OpenForDevice(this, d->DsMac, d->BindPeerIP(), d->BindIP(), d->BindIndex());
    };
    cxVerticalGridParams->OnDevsRowUpdated = [this](bool any) {
        RzToolbarPfm->setVisible(any);
        CanViewShow(true);
    };
    FWorkflows->OnBuildError = [this](const QString &m) { QMessageBox::warning(this, windowTitle(), m); };
    FWorkflows->OnSetAllHintChanged = [this](const QString &h) { btnSet->setToolTip(h); };
    connect(btnSet, &QToolButton::clicked, this, [this] { FWorkflows->btnSetClick(); });
    connect(ActionUartQuery, &QAction::triggered, this, [this] { FWorkflows->ActionUartQueryExecute(ActionUartQuery); });

    SelectOrDefault(dxBarComboParity, ParityNames(), dxBarComboParity->currentText(), QStringLiteral("None"));
    SelectOrDefault(dxBarComboByteSize, ByteSizeNames(), dxBarComboByteSize->currentText(), QStringLiteral("_8"));
    SelectOrDefault(dxBarComboStopBits, StopBitsNames(), dxBarComboStopBits->currentText(), QStringLiteral("_1"));

    // Loading the boxes must not push anything to a transceiver.
    FbLoadingSearch = true;
    dxBarEditSearchWord->setText(IniSearch().SearchWord);
    dxBarEditSearchPort->setText(QString::number(IniSearch().SearchPort));
    FbLoadingSearch = false;

    gbShowStream = IniOpt().ATShowStream;
    setWindowState(windowState() | Qt::WindowMaximized);
    resize(1280, 800);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FbShown) {
        FbShown = true;
        FormShow();
    }
}

void TfrmMain::SetCatalog(TDmDatabase *ADb)
{
    FDb = ADb;
    FWorkflows->SetCatalog(ADb);
    lvDevs->SetFwUpVisible(ADb && ADb->QueryOptBool(QStringLiteral("eth_fw_up_enable")));
}

void TfrmMain::FormShow()
{
    if (FDb) {
        gsCompanyShortName = FDb->QueryOptStr(QStringLiteral("company_short_name"));
        gsProductName = FDb->QueryOptStr(QStringLiteral("product_name"));
    }
    const QString title = QStringLiteral("%1-%2 V%3")
                              .arg(gsCompanyShortName, gsProductName,
                                   GetFileVersionStr(QCoreApplication::applicationFilePath()));
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(title);

    const bool udp = FDb ? FDb->QueryOptBool(QStringLiteral("default_use_udp")) : true;
    if (udp) {
        ActionUseUdp->setChecked(true);
        ActionUseUdpExecute();
    } else {
        ActionUseUart->setChecked(true);
        ActionUseUartExecute();
    }
    CanViewShow(false);

    if (FirewallIsOn()) {
        if (FEnv.ShowFirewallMessage)
            FEnv.ShowFirewallMessage(this, QString::fromUtf8(kFirewallMessage));
        else
            QMessageBox::warning(this, windowTitle(), QString::fromUtf8(kFirewallMessage));
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

std::shared_ptr<ISubject_FwUp> TfrmMain::GetISubjectFwUp()
{
    if (!FFwUp)
        FFwUp = std::make_unique<TFwUpEntry>(FLogSink, [this] { return FirewallIsOn(); }, FEnv.ShowFirewallMessage);
    return FFwUp->GetISubjectFwUp();
}

void TfrmMain::ActionFwUpExecute()
{
    GetISubjectFwUp();
    FFwUp->ActionFwUpExecute(this);
}

void TfrmMain::FormDestroy()
{
    // The transceiver logs into the view; it goes before the view's sink.
    DropTrx();
    FWorkflows.reset();
    FMainLog.reset();
}

void TfrmMain::DropTrx()
{
    if (FISend && FISend->GetIsActive())
        FISend->SetIsActive(false);
    FCfgMode.reset();
    // The views refer to the registry's devices: they let go before it goes.
    lvDevs->ClearList();
    FWorkflows->SetSend(nullptr);
    lvDevs->SetSend(nullptr);
    FISend = nullptr;
    FActiveTrx = nullptr;
    FTrx.reset();
}

void TfrmMain::RestoreSoftCfg()
{
    if (FEnv.sSoftCfgFile.isEmpty())
        return;
    QSettings ini(FEnv.sSoftCfgFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("frmMain"));
    for (const TSoftCfgItem &it : kSoftCfgItems) {
        const QString key = QString::fromLatin1(it.key);
        if (!ini.contains(key))
            continue;
        QComboBox *c = this->*it.combo;
        QSignalBlocker block(c);
        const QString text = ini.value(key).toString();
        const int i = c->findText(text);
        if (i >= 0)
            c->setCurrentIndex(i);
        else if (c->isEditable())
            c->setEditText(text);
    }
}

void TfrmMain::StoreSoftCfg()
{
    if (FEnv.sSoftCfgFile.isEmpty())
        return;
    QSettings ini(FEnv.sSoftCfgFile, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("frmMain"));
    for (const TSoftCfgItem &it : kSoftCfgItems)
        ini.setValue(QString::fromLatin1(it.key), (this->*it.combo)->currentText());
    ini.endGroup();
    ini.sync();
}

// ---------------------------------------------------------------- transports

void TfrmMain::ActionUseUdpExecute()
{
    SwitchTrx(true);
}

void TfrmMain::ActionUseUartExecute()
{
    SwitchTrx(false);
}

void TfrmMain::SwitchTrx(bool AbUdp)
{
    ActionUseUdp->setEnabled(false);
    ActionUseUart->setEnabled(false);
    struct TReenable {
        TfrmMain *w;
        ~TReenable()
        {
            w->ActionUseUdp->setEnabled(true);
            w->ActionUseUart->setEnabled(true);
        }
    } reenable{this};

    DropTrx();
    if (!FEnv.MakeTrx)
        return;
    FTrx = FEnv.MakeTrx(AbUdp);
    if (!FTrx)
        return;
    FActiveTrx = FTrx.get();
    FISend = FActiveTrx;

    giSendIntervalMs = AbUdp ? IniOpt().ATUdpSendIntervalMs : IniOpt().ATUartSendIntervalMs;
    FISend->SetQueueParams(static_cast<unsigned>(giSendIntervalMs), IniOpt().ATMaxReSendNum);
    FISend->CreatLogCtrl(FLogSink);
    FWorkflows->SetSend(FISend);
    lvDevs->SetSend(FISend);
    FWorkflows->RegisterResultHandlers(*FISend);

    if (AbUdp) {
        FISend->RegisterOnNewDev([this](TDevice *d) { lvDevs->LvDevsAdd(d); });
        UiSwitchByTrx(true);
        CanViewShow(true);
        ViewsClear();
        UdpTrxParamSet();
    } else {
        TTrx *trxForCfg = FActiveTrx;
        FCfgMode = std::make_unique<TCfgMode>(
            [trxForCfg](const QString &s) { trxForCfg->SendStrToDev(trxForCfg->GetCurrentDev(), s); },
            trxForCfg->Clock());
        if (auto *uart = qobject_cast<TUartTrx *>(FActiveTrx))
            connect(uart, &TUartTrx::pieceReceived, FCfgMode.get(), &TCfgMode::PieceReceived);
        FCfgMode->OnResult = [this](bool ok, const QString &line) {
            if (!FMainLog)
                return;
            if (ok)
                FMainLog->AddOk(line);
            else
                FMainLog->AddWarn(line);
        };
        // The serial device gets the catalog's orders and the grid is built for
        // it; a catalog the grid cannot use is reported and leaves it empty.
        TDevice *dev = FISend->GetCurrentDev();
        cxVerticalGridParams->ClearRows();
        if (FDb && dev) {
            try {
                FDb->DefQueryOrders(dev->Orders);
                cxVerticalGridParams->GridRowsBuild(dev);
            } catch (const EMirdoError &e) {
                cxVerticalGridParams->ClearRows();
                FMainLog->AddWarn(e.Message());
            }
        }
        CanViewShow(false);
        UiSwitchByTrx(false);
        ViewsClear();
        UartTrxParamSet();
    }
    UpdateActions();
}

void TfrmMain::UiSwitchByTrx(bool AbUdp)
{
    auto opt = [this](const char *key) { return FDb && FDb->QueryOptBool(QString::fromLatin1(key)); };
    const std::pair<QToolButton *, bool> items[] = {
        {dxBarLargeButtonSetCare, false},
        {dxBarLargeButtonUiDebug, false},
        {dxBarLargeButtonUseUdp, opt("use_udp_enable")},
        {dxBarLargeButtonUseUart, opt("use_uart_enable")},
        // The serial upgrade service would come from a plug-in; this build loads none.
        {dxBarLargeButtonFwUp, opt("eth_fw_up_enable") && AbUdp},
        {dxBarLargeButtonLang, opt("multi_lang_enable")},
        {dxBarLargeButtonEnCfg, opt("encfg_enable") && !AbUdp},
        {dxBarLargeButtonEntm, opt("entm_enable") && !AbUdp},
        {dxBarLargeButtonParamsIE, false},
        {dxBarLargeButtonSoftCfg, false},
        {dxBarLargeButtonSearch, AbUdp},
        {dxBarLargeButtonUartQuery, !AbUdp},
        {dxBarLargeButtonUartSwitch, !AbUdp},
    };
    for (const auto &[button, visible] : items)
        SetBarButtonVisible(button, visible);
    ActionSetCare->setVisible(false);
    ActionParamsIE->setVisible(false);
    ActionSoftCfg->setVisible(false);
    ActionFwUp->setVisible(opt("eth_fw_up_enable") && AbUdp);
    ActionEnCfg->setVisible(opt("encfg_enable") && !AbUdp);
    ActionEntm->setVisible(opt("entm_enable") && !AbUdp);
    ActionSearch->setVisible(AbUdp);
    ActionUartQuery->setVisible(!AbUdp);
    ActionUartOpen->setVisible(!AbUdp);
    ActionUartClose->setVisible(!AbUdp);
    cxGroupBoxDevs->setVisible(AbUdp);
}

void TfrmMain::SetBarButtonVisible(QToolButton *AButton, bool AbVisible)
{
    if (auto *a = AButton->property("barAction").value<QAction *>())
        a->setVisible(AbVisible);
}

void TfrmMain::UdpTrxParamSet()
{
    const QString word = dxBarEditSearchWord->text();
    bool ok = false;
    int port = dxBarEditSearchPort->text().toInt(&ok);
    if (!ok)
        port = gwDefSearchPort;
    IniSearch().SearchWord = word;
    IniSearch().SearchPort = static_cast<uint16_t>(port); // stored as a 16-bit value
    if (FActiveTrx && UsesUdp()) {
        TrUdpTrxParam p;
        p._sSearchWord = word;
        p._iSearchPort = static_cast<uint16_t>(port);
        p._iBindPort = static_cast<uint16_t>(port);
        FISend->SetTrxParam(p);
    }
}

void TfrmMain::UartTrxParamSet()
{
    if (!FActiveTrx || UsesUdp())
        return;
    TrOpenCom p;
    p.sComName = dxBarComboCommName->currentText();
    bool ok = false;
    const int baud = dxBarComboBaud->currentText().toInt(&ok);
    p.BaudRate = static_cast<quint32>(ok && baud > 0 ? baud : kDefBaud);
    // A text that names no value falls back to that combo's default.
    auto orDefault = [](int v, int def) { return v < 0 ? def : v; };
    p.Parity = static_cast<TParity>(orDefault(ParityByName(dxBarComboParity->currentText()), prNone));
    p.ByteSize = static_cast<TByteSize>(orDefault(ByteSizeByName(dxBarComboByteSize->currentText()), bs8));
    p.StopBits = static_cast<TStopBits>(orDefault(StopBitsByName(dxBarComboStopBits->currentText()), sb1));
    p.FcType = FcTypeByName(dxBarComboFC->currentText());
    p.iReadIntervalTimeout = kUartReadIntervalMs;
    FISend->SetTrxParam(p);
}

void TfrmMain::ActionSearchExecute()
{
    // The button rests for a moment, so that a double click does not search
    // twice while the first answers come in; the window keeps working.
    ActionSearch->setEnabled(false);
    if (FISend)
        FISend->Search();
    QTimer::singleShot(kSearchWaitMs, ActionSearch, [a = ActionSearch] { a->setEnabled(true); });
}

void TfrmMain::SetSwitchButtonAction(QAction *AAction)
{
    QMenu *menu = dxBarLargeButtonUartSwitch->menu();
    dxBarLargeButtonUartSwitch->setDefaultAction(AAction);
    dxBarLargeButtonUartSwitch->setMenu(menu);
    dxBarLargeButtonUartSwitch->setPopupMode(QToolButton::MenuButtonPopup);
    dxBarLargeButtonUartSwitch->setDown(false);
}

void TfrmMain::ActionUartOpenExecute()
{
    UartTrxParamSet();
    if (FISend && FISend->SetIsActive(true))
        SetSwitchButtonAction(ActionUartClose);
    else
        SetSwitchButtonAction(ActionUartOpen);
    UpdateActions();
}

void TfrmMain::ActionUartCloseExecute()
{
    if (FISend && FISend->SetIsActive(false))
        SetSwitchButtonAction(ActionUartOpen);
    UpdateActions();
}

void TfrmMain::ActionEnCfgExecute()
{
    if (!FCfgMode)
        return;
    ActionEnCfg->setEnabled(false);
    FCfgMode->ActionEnCfgExecute();
    UpdateActions();
}

void TfrmMain::ActionEntmExecute()
{
    if (FCfgMode)
        FCfgMode->ActionEntmExecute();
}

void TfrmMain::UpdateActions()
{
    const bool active = FISend && FISend->GetIsActive();
    ActionUartQuery->setEnabled(active);
    ActionEntm->setEnabled(active);
    ActionEnCfg->setEnabled(active);
    if (!UsesUdp())
        SetSwitchButtonAction(active ? ActionUartClose : ActionUartOpen);
}

// ---------------------------------------------------------------- views

void TfrmMain::ViewsClear()
{
    lvDevs->LvClear();
    cxVerticalGridParams->ClearRows();
}

void TfrmMain::CanViewShow(bool AbShow)
{
    cxGridCan->setVisible(AbShow && cxGridCan->rowCount() > 0);
}

bool TfrmMain::FirewallIsOn()
{
    return FEnv.FirewallQuery && FirewallOutputSaysOn(FEnv.FirewallQuery());
}

// ---------------------------------------------------------------- send box

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Enter sends, only while the send box or the send button has the focus.
    if ((watched == cxRichEditSend || watched == cxButton9) && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && (ke->modifiers() & Qt::ControlModifier)) {
            ActionSend->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::ActionSendExecute()
{
    // The box separates lines with CR, as the module's terminals do; a text
    // ending in a typed line end therefore already ends in CR.
    QString text = cxRichEditSend->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('\r'));
    if (text.isEmpty() || !FISend)
        return;
    // An AT command gets its line end unless it already ends in CR or CR LF.
    QString probe = text;
    if (StrStartsWith(probe, QStringLiteral("AT"), false, true) && !text.endsWith(QLatin1Char('\r'))
        && !text.endsWith(QLatin1String("\r\n")))
        text += QStringLiteral("\r\n");
    FISend->SendStrToDevs(text);
}

void TfrmMain::ClearSendAndLog()
{
    cxRichEditSend->clear();
    cxRichEditLog->Clear();
}
