/*
 * Builds the main window and keeps its transceiver in step with the user's transport choice. The
 * constructor makes the actions and tool bar, lays out the device list, parameter area and log
 * area in one splitter, connects the actions, and creates one GUI log sink and main log that the
 * grid, workflows, device list, plug-ins, fleet entry and every transceiver write into. SwitchTrx
 * drops the current transceiver through DropTrx, asks the environment's MakeTrx for a new one and
 * hands it to those users, then sets up the UDP or serial views. Combo texts, window geometry and
 * splitter states live in the SoftCfg ini under one group: combos are restored before FormCreate,
 * the rest last, and all are stored on destruction. Teardown runs in a fixed order, because
 * several objects keep raw pointers to the transceiver, the bus and the main log.
 */
#include "app/uMain.h"
#include "app/uTrText.h"

#include "app/uDevList.h"
#include "app/uFrmView.h"
#include "app/uFrmFwUpMany.h"
#include "app/uFleetEntry.h"
#include "app/uFwUpEntry.h"
#include "app/uLogArea.h"
#include "app/uLogView.h"
#include "app/uMainActions.h"
#include "app/uMainToolBar.h"
#include "app/uCanView.h"
#include "app/uParamArea.h"
#include "app/uParamGrid.h"
#include "app/uPluginBridge.h"
#include "app/uSearchPopup.h"
#include "app/uSearchReach.h"
#include "app/uSerialPopup.h"
#include "app/uWorkflows.h"
#include "catalog/uDmDatabase.h"
#include "comm/uCfgMode.h"
#include "comm/uCommCtrl.h"
#include "comm/uTRX.h"
#include "comm/uUartTrx.h"
#include "comm/uUdpTrx.h"
#include "fwup/uFwImageGuard.h"
#include "i18n/uLanguageRes.h"
#include "i18n/uLocalizer.h"
#include "support/uDiagReport.h"
#include "support/uGlobals.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uProFun.h"
#include "support/uPublic.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used as the read interval timeout of every serial open in UartTrxParamSet, replacing whatever
// the serial popup's choice carries.
constexpr int kUartReadIntervalMs = 50;

// Shown on first show when the firewall query reports the firewall on, just before the window
// closes itself.
const char *const kFirewallMessage = "请关闭防火墙！\r\nPlease close firewall!";
// Every SoftCfg key sits in this group: the seven combo texts, the geometry and one state per
// splitter objectName.
const QString kSoftCfgSection = QStringLiteral("frmMain");
// Holds saveGeometry bytes; a missing or unreadable value makes RestoreWindowState fall back to a
// maximised 1280 x 800 window.
const QString kGeometryKey = QStringLiteral("Geometry");

// The seven combo texts kept in SoftCfg.ini; each key is its combo's objectName.
const char *const kSoftCfgCombos[] = {"dxBarComboBaud",   "dxBarComboByteSize", "dxBarComboCommName",
                                      "dxBarComboFC",     "dxBarComboLoIp",     "dxBarComboParity",
                                      "dxBarComboStopBits"};

} // namespace

// The order matters: the tool bar takes the actions by reference, ConnectActions needs the panes
// made by BuildCentre, RestoreSoftCfg finds combos by objectName so they must already exist,
// FormCreate needs the log view, and RestoreWindowState needs every splitter.
TfrmMain::TfrmMain(TMainEnv AEnv, QWidget *parent) : QMainWindow(parent), FEnv(std::move(AEnv))
{
    setObjectName(QStringLiteral("frmMain"));
    FActions = std::make_unique<TMainActions>(this);
    FToolBar = new TMainToolBar(*FActions, this);
    addToolBar(Qt::TopToolBarArea, FToolBar);
    BuildCentre();
    ConnectActions();
    statusBar()->setSizeGripEnabled(true);
    // The combo texts are restored before the window's own create handler runs.
    RestoreSoftCfg();
    // FormCreate creates the main log and the workflows; every later step that logs or reaches the
    // grid relies on them.
    FormCreate();
    LangCreate();
    // Runs last because it restores each splitter found by findChildren, so all of them must exist
    // by now.
    RestoreWindowState();
}

// The diagnostics window goes first because it holds callbacks that capture this window.
// StoreSoftCfg can still find the combos and splitters, since Qt deletes child widgets only in the
// QWidget destructor, which runs after this body.
TfrmMain::~TfrmMain()
{
    FFrmView.reset();
    LangSave();
    FormDestroy();
    StoreSoftCfg();
}

bool TfrmMain::UsesUdp() const
{
    // Reads the action's check state rather than the transceiver's type, so it follows the toggle
    // even when MakeTrx returned nothing.
    return FActions->useUdp->isChecked();
}

TLogView *TfrmMain::LogView() const
{
    return FLogArea->LogView();
}

TParamGrid *TfrmMain::ParamGrid() const
{
    return FParamArea->Grid();
}

// ---------------------------------------------------------------- composition

void TfrmMain::BuildCentre()
{
    // The stretch factors 2:4:3 share extra width between devices, parameters and log; for example
    // 90 extra pixels give 20, 40 and 30.
    FSplitterMain = new QSplitter(Qt::Horizontal, this);
    FSplitterMain->setObjectName(QStringLiteral("SplitterMain"));

    FDevGroup = new QGroupBox;
    TrText(FDevGroup, "resCptcxGroupBoxDevs", "title");
    FDevGroup->setObjectName(QStringLiteral("cxGroupBoxDevs"));
    auto *devLay = new QVBoxLayout(FDevGroup);
    devLay->setContentsMargins(4, 4, 4, 4);
    FDevList = new TDevList;
    FDevList->setObjectName(QStringLiteral("lvDevs"));
    devLay->addWidget(FDevList);

    FParamArea = new TParamArea;
    FLogArea = new TLogArea(FActions->send);
    FConsole = new TConsole(FEnv.Console, *FActions, FParamArea, FDevList, FLogArea, this);
    // The lambda reads FISend on every call, so the console sees each transceiver SwitchTrx
    // installs and null after DropTrx.
    FConsole->GetSend = [this] { return FISend; };

    FSplitterMain->addWidget(FDevGroup);
    FSplitterMain->addWidget(FParamArea);
    FSplitterMain->addWidget(FLogArea);
    FSplitterMain->setStretchFactor(0, 2);
    FSplitterMain->setStretchFactor(1, 4);
    FSplitterMain->setStretchFactor(2, 3);
    // The splitters only resize; none of them collapses a pane.
    for (QSplitter *s : {FSplitterMain, FLogArea->Splitter()}) {
        s->setChildrenCollapsible(false);
        for (int i = 0; i < s->count(); ++i)
            s->setCollapsible(i, false);
    }
    setCentralWidget(FSplitterMain);
}

void TfrmMain::ConnectActions()
{
    const TMainActions &a = *FActions;
    // The UDP and serial actions both lead to SwitchTrx, which drops the current transceiver and
    // builds the other kind.
    connect(a.useUdp, &QAction::triggered, this, &TfrmMain::ActionUseUdpExecute);
    connect(a.useUart, &QAction::triggered, this, &TfrmMain::ActionUseUartExecute);
    connect(a.search, &QAction::triggered, this, &TfrmMain::ActionSearchExecute);
    connect(a.uartOpen, &QAction::triggered, this, &TfrmMain::ActionUartOpenExecute);
    connect(a.uartClose, &QAction::triggered, this, &TfrmMain::ActionUartCloseExecute);
    connect(a.enCfg, &QAction::triggered, this, &TfrmMain::ActionEnCfgExecute);
    connect(a.entm, &QAction::triggered, this, &TfrmMain::ActionEntmExecute);
    connect(a.send, &QAction::triggered, this, &TfrmMain::ActionSendExecute);
    connect(a.fwUp, &QAction::triggered, this, &TfrmMain::ActionFwUpExecute);
    connect(a.fwUpMany, &QAction::triggered, this, &TfrmMain::ActionFwUpManyExecute);
    connect(FToolBar, &TMainToolBar::uiDebugClicked, this, &TfrmMain::dxBarLargeButtonUiDebugClick);
    // The find box is looked up by objectName inside the device list; when it is absent no
    // connection is made, and the debug switch texts still arrive through the send box.
    if (auto *find = FDevList->findChild<QLineEdit *>(QStringLiteral("cxTextEditPos")))
        connect(find, &QLineEdit::textChanged, this, &TfrmMain::cxTextEditPosPropertiesEditValueChanged);
    // The send box feeds the same handler, so typing a debug switch text there also toggles debug;
    // ActionSendExecute refuses to send those texts.
    connect(FLogArea, &TLogArea::sendTextChanged, this, &TfrmMain::cxTextEditPosPropertiesEditValueChanged);
    // Every change in the search popup pushes the word and port to the UDP transceiver again.
    connect(FToolBar->SearchPopup(), &TSearchPopup::changed, this, &TfrmMain::UdpTrxParamSet);
    connect(FToolBar->SearchPopup(), &TSearchPopup::whyNothingFound, this, [this] {
        // The doctor dialog gets the transceiver only in UDP mode, plus the popup's port parsed by
        // SearchPortFromText and narrowed to 16 bits.
        ShowDoctorDialog(this, UsesUdp() ? FISend : nullptr, quint16(SearchPortFromText(FToolBar->SearchPopup()->PortText())));
    });
    connect(FToolBar->SerialPopup(), &TSerialPopup::changed, this, &TfrmMain::UartTrxParamSet);
    connect(LogView(), &TLogView::logSaved, this, [this](bool ok, const QString &file, const QString &why) {
        // FMainLog is null before FormCreate and after FormDestroy, so a save ending then is not
        // logged.
        if (!FMainLog)
            return;
        if (ok)
            FMainLog->AddOk(GetResStr(u"resLogSaved") + QLatin1Char(' ') + QDir::toNativeSeparators(file));
        else
            FMainLog->AddWarn(QStringLiteral("%1: %2: %3")
                                  .arg(GetResStr(u"resLogSaveFail"), QDir::toNativeSeparators(file), why));
    });
}

// ---------------------------------------------------------------- lifecycle

void TfrmMain::FormCreate()
{
    // Empties the device list and grid before any log or workflow is attached to them.
    ViewsClear();
    // The sink is shared: the main log, every transceiver (through CreatLogCtrl) and the firmware
    // upgrade entry all write through it into the log view.
    FLogSink = std::make_shared<TGuiLogSink>(LogView());
    FMainLog = std::make_unique<TRichEditCtrl>(FLogSink, QString());
    FMainLog->HeadFilter = gDefHeadFilter;

    // The grid, the read and set workflows and the device list share the main log.
    TParamGrid *grid = ParamGrid();
    // The workflows and the views below take the raw main log pointer, which is why FormDestroy
    // resets FMainLog only after the workflows and plug-ins have gone.
    FWorkflows = std::make_unique<TParamWorkflows>(grid, FMainLog.get());
    grid->SetMainLog(FMainLog.get());
    FDevList->SetMainLog(FMainLog.get());
    FDevList->SetGrid(grid);
    FParamArea->CanView()->SetMainLog(FMainLog.get());
    // Returns null when there is no transceiver, so the CAN view must accept a missing device.
    FParamArea->CanView()->CurrentDev = [this] { return FISend ? FISend->GetCurrentDev() : nullptr; };
    FWorkflows->SetDevList(FDevList);
    // Without a ping of the caller's the list pings by itself, telling a host
    // that cannot ping from a module that does not answer.
    if (FEnv.Ping)
        FDevList->SetPing(FEnv.Ping);
    // Routes the list's parameter query to the workflows created above.
    FDevList->OnDevParamsQuery = [this](TDevice *d) { FWorkflows->DevParamsQuery(d); };
    // GetISubjectFwUp is called for its side effect: it creates FFwUp, which OpenForDevice then
    // dereferences. Firmware tags come from the catalog only when one is set.
    FDevList->OnFwUpgrade = [this](TDevice *d) {
        GetISubjectFwUp();
        TDevFwUpParams params;
        if (FDb)
            params.FwTags = FwTagsFromOption(FDb->QueryOptStr(QStringLiteral("fw_tag")));
        FFwUp->OpenForDevice(this, d->DsMac, d->BindPeerIP(), d->BindIP(), d->BindIndex(), params);
    };
    FDevList->OnFwUpgradeMany = [this] { ActionFwUpManyExecute(); };
    // The fleet entry's getters read FISend and FDb when called, so a later SetCatalog or
    // transport switch is seen without rewiring.
    FFleet = new TFleetEntry(this);
    FFleet->GetSend = [this] { return FISend; };
    FFleet->GetDb = [this] { return FDb; };
    FFleet->MainLog = FMainLog.get();
    FDevList->OnProfiles = [this] { FFleet->OpenProfiles(); };
    FDevList->OnExportList = [this] { FFleet->ExportList(); };
    // The perform bar shows only while the grid has device rows; the CAN view is shown on every
    // row update.
    grid->OnDevsRowUpdated = [this](bool any) {
        FParamArea->PerformBar()->setVisible(any);
        CanViewShow(true);
    };
    FConsole->SetMainLog(FMainLog.get());
    // FPlugins is created a few lines below; this lambda reads the member only when a grid rebuild
    // happens.
    FWorkflows->OnGridRebuilt = [this](TDevice *) {
        FConsole->GridRebuilt();
        FPlugins->PluginToolButtonsBuild(FParamArea->PerformBar());
    };
    // Catalog errors during a grid build reach the user as a message box titled with the window
    // title.
    FWorkflows->OnBuildError = [this](const QString &m) { QMessageBox::warning(this, windowTitle(), m); };
    FWorkflows->OnSetAllHintChanged = [this](const QString &h) { FParamArea->SetButton()->setToolTip(h); };
    connect(FParamArea->SetButton(), &QToolButton::clicked, this, [this] { FWorkflows->btnSetClick(); });
    connect(FActions->uartQuery, &QAction::triggered, this,
            [this] { FWorkflows->ActionUartQueryExecute(FActions->uartQuery); });

    // The bus is created before the bridge, because the bridge takes it by reference; FormDestroy
    // deletes them in the reverse order.
    FPluginBus = std::make_unique<TPluginBus>();
    FPlugins = new TPluginBridge(*FPluginBus, this);
    FPlugins->SetMainLog(FMainLog.get());
    FPlugins->GetSend = [this] { return FISend; };
    // Plug-ins learn the transport from the serial action's check state at call time.
    FPlugins->IsSerial = [this] { return FActions->useUart->isChecked(); };
    FPlugins->PopupDev = [this] { return FDevList->PopupDev(); };

    // Loading the boxes must not push anything to a transceiver.
    FToolBar->SearchPopup()->Load(IniSearch().SearchWord, IniSearch().SearchPort);

    // Copies the ini option into the global flag once, at creation.
    gbShowStream = IniOpt().ATShowStream;
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FormShow runs only on the first show, so later show events (restoring from minimised, for
    // example) do not reload plug-ins or switch the transport again.
    if (!FbShown) {
        FbShown = true;
        FormShow();
    }
}

void TfrmMain::SetCatalog(TDmDatabase *ADb)
{
    // May be called at any time; a null catalog hides the device list's firmware upgrade, and
    // every option read treats a missing catalog as off.
    FDb = ADb;
    FWorkflows->SetCatalog(ADb);
    FConsole->SetCatalog(ADb);
    FDevList->SetFwUpVisible(ADb && ADb->QueryOptBool(QStringLiteral("eth_fw_up_enable")));
}

void TfrmMain::FormShow()
{
    // Plug-ins load from the environment's directories, or from none, and may add entries to the
    // device list's popup menu.
    FPlugins->PluginsLoad(FEnv.PluginDirs ? FEnv.PluginDirs() : QStringList(), FDevList->PopupMenu());
    if (FDb) {
        // Without a catalog the global names keep their earlier values, and the title is built
        // from those.
        gsCompanyShortName = FDb->QueryOptStr(QStringLiteral("company_short_name"));
        gsProductName = FDb->QueryOptStr(QStringLiteral("product_name"));
    }
    // The title reads company-product V followed by the executable's file version, and it is also
    // used as the application display name.
    const QString title = QStringLiteral("%1-%2 V%3")
                              .arg(gsCompanyShortName, gsProductName,
                                   GetFileVersionStr(QCoreApplication::applicationFilePath()));
    setWindowTitle(title);
    QApplication::setApplicationDisplayName(title);

    // setChecked emits toggled, not triggered, so the handler is called directly. UDP is the
    // default when there is no catalog.
    const bool udp = FDb ? FDb->QueryOptBool(QStringLiteral("default_use_udp")) : true;
    if (udp) {
        FActions->useUdp->setChecked(true);
        ActionUseUdpExecute();
    } else {
        FActions->useUart->setChecked(true);
        ActionUseUartExecute();
    }
    // Hides the CAN view even though the UDP branch of SwitchTrx just showed it; it appears again
    // once the grid reports device rows.
    CanViewShow(false);
    if (FMainLog)
        for (const QString &w : std::as_const(FEnv.StartWarnings))
            FMainLog->AddWarn(w);

    if (FirewallIsOn()) {
        if (FEnv.ShowFirewallMessage)
            FEnv.ShowFirewallMessage(this, QString::fromUtf8(kFirewallMessage));
        else
            QMessageBox::warning(this, windowTitle(), QString::fromUtf8(kFirewallMessage));
        // The close is queued so it runs after showEvent has returned, not inside it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

std::shared_ptr<ISubject_FwUp> TfrmMain::GetISubjectFwUp()
{
    // Created once and kept; the firewall check is a callback, so it is evaluated at each upgrade
    // rather than now.
    if (!FFwUp)
        FFwUp = std::make_unique<TFwUpEntry>(FLogSink, [this] { return FirewallIsOn(); }, FEnv.ShowFirewallMessage);
    return FFwUp->GetISubjectFwUp();
}

void TfrmMain::ActionFwUpManyExecute()
{
    GetISubjectFwUp();
    // Mass upgrade needs a TTrx in UDP mode; any other transceiver or the serial mode returns
    // silently.
    auto *trx = dynamic_cast<TTrx *>(FISend);
    if (!trx || !UsesUdp())
        return;
    TMassFwUpParams params;
    if (FDb)
        params.Dev.FwTags = FwTagsFromOption(FDb->QueryOptStr(QStringLiteral("fw_tag")));
    TFrmFwUpMany *w = FFwUp->OpenMany(this, trx->GetDevices(), params);
    // OpenMany may return no window, in which case nothing is connected.
    if (!w)
        return;
    // The modules are found again by the window's search; every answer goes to
    // the upgrade, known modules' as well as new ones.
    connect(w, &TFrmFwUpMany::searchWanted, this, [this] {
        if (FISend)
            FISend->Search();
    });
    // Both connections use the window as context, so they end when it is destroyed. Each new
    // device is passed on as ip,mac,name,version, joined with commas.
    connect(trx, &TTrx::strReceived, w, [w](TDevice *, const QString &text) { w->SearchAnswer(text); });
    connect(trx, &TTrx::newDevice, w, [w](TDevice *d) {
        w->SearchAnswer(QStringLiteral("%1,%2,%3,%4").arg(d->DsIp, d->DsMac, d->DsName, d->DsVer));
    });
    w->show();
}

void TfrmMain::ActionFwUpExecute()
{
    GetISubjectFwUp();
    TDevFwUpParams params;
    // Same tag source as the per-device upgrade in FormCreate.
    if (FDb)
        params.FwTags = FwTagsFromOption(FDb->QueryOptStr(QStringLiteral("fw_tag")));
    FFwUp->ActionFwUpExecute(this, params);
}

void TfrmMain::FormDestroy()
{
    // The transceiver logs into the view; it goes before the view's sink.
    DropTrx();
    // Reset after DropTrx, because DropTrx calls FWorkflows->SetSend.
    FWorkflows.reset();
    // The bridge subscribes to the bus: it goes first, then the bus stops the plug-ins.
    delete FPlugins;
    FPlugins = nullptr;
    FPluginBus.reset();
    // Last, since the workflows, plug-ins and transceiver hold the raw log pointer.
    FMainLog.reset();
}

void TfrmMain::DropTrx()
{
    // Deactivates the transport before anything that refers to it is released.
    if (FISend && FISend->GetIsActive())
        FISend->SetIsActive(false);
    // TCfgMode's send callback captured the raw transceiver pointer, so it must go before FTrx.
    FCfgMode.reset();
    // The views refer to the registry's devices: they let go before it goes.
    FDevList->ClearList();
    FWorkflows->SetSend(nullptr);
    FDevList->SetSend(nullptr);
    // The raw pointers are cleared before the owning FTrx is released, so no later call reaches a
    // destroyed transceiver.
    FISend = nullptr;
    FActiveTrx = nullptr;
    FTrx.reset();
}

// ---------------------------------------------------------------- SoftCfg.ini

void TfrmMain::RestoreSoftCfg()
{
    // With no file name nothing is restored; StoreSoftCfg and RestoreWindowState check the same
    // way.
    if (FEnv.sSoftCfgFile.isEmpty())
        return;
    QSettings ini(FEnv.sSoftCfgFile, QSettings::IniFormat);
    ini.beginGroup(kSoftCfgSection);
    for (const char *name : kSoftCfgCombos) {
        const QString key = QString::fromLatin1(name);
        auto *combo = findChild<QComboBox *>(key);
        // A missing combo or key leaves that combo as it is.
        if (!combo || !ini.contains(key))
            continue;
        // The combo's signals stay silent while its text is set, so restoring does not act like a
        // user choice.
        const QSignalBlocker block(combo);
        TSerialPopup::SelectText(combo, ini.value(key).toString());
    }
}

void TfrmMain::RestoreWindowState()
{
    QSettings *ini = nullptr;
    // owner keeps the settings object alive for the whole function; ini stays null when there is
    // no file.
    std::unique_ptr<QSettings> owner;
    if (!FEnv.sSoftCfgFile.isEmpty()) {
        owner = std::make_unique<QSettings>(FEnv.sSoftCfgFile, QSettings::IniFormat);
        ini = owner.get();
        ini->beginGroup(kSoftCfgSection);
    }
    // restoreGeometry fails on the empty array a missing key yields. The 1280 x 800 size is set
    // before maximising, so un-maximising gives that size.
    if (!ini || !restoreGeometry(ini->value(kGeometryKey).toByteArray())) {
        // First start: the whole screen, or 1280 x 800 where it is not maximised.
        resize(1280, 800);
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    if (!ini)
        return;
    // Splitter states are matched by objectName; an invalid value leaves that splitter as laid
    // out.
    for (QSplitter *s : findChildren<QSplitter *>()) {
        const QVariant state = ini->value(s->objectName());
        if (state.isValid())
            s->restoreState(state.toByteArray());
    }
}

void TfrmMain::StoreSoftCfg()
{
    if (FEnv.sSoftCfgFile.isEmpty())
        return;
    QSettings ini(FEnv.sSoftCfgFile, QSettings::IniFormat);
    ini.beginGroup(kSoftCfgSection);
    for (const char *name : kSoftCfgCombos)
        if (auto *combo = findChild<QComboBox *>(QString::fromLatin1(name)))
            ini.setValue(QString::fromLatin1(name), combo->currentText());
    ini.setValue(kGeometryKey, saveGeometry());
    for (QSplitter *s : findChildren<QSplitter *>())
        ini.setValue(s->objectName(), s->saveState());
    ini.endGroup();
    // Forces the write now rather than leaving it to the settings object's destruction.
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
    // Both transport actions stay disabled for the whole switch. TReenable's destructor turns them
    // back on at every exit, including the early returns after MakeTrx and any exception.
    FActions->useUdp->setEnabled(false);
    FActions->useUart->setEnabled(false);
    struct TReenable {
        TMainActions &a;
        ~TReenable()
        {
            a.useUdp->setEnabled(true);
            a.useUart->setEnabled(true);
        }
    } reenable{*FActions};

    DropTrx();
    // Any disable left by ENTM on the previous transport is undone.
    SetGridWritable(true);
    if (!FEnv.MakeTrx)
        return;
    FTrx = FEnv.MakeTrx(AbUdp);
    // A null result leaves the window with no transceiver; the function returns before
    // UpdateActions.
    if (!FTrx)
        return;
    FActiveTrx = FTrx.get();
    FISend = FActiveTrx;

    // The global send interval depends on the transport, and it sets the queue together with the
    // ini's maximum resend count.
    giSendIntervalMs = AbUdp ? IniOpt().ATUdpSendIntervalMs : IniOpt().ATUartSendIntervalMs;
    FISend->SetQueueParams(static_cast<unsigned>(giSendIntervalMs), IniOpt().ATMaxReSendNum);
    // The transceiver writes into the same sink as the main log, so its lines appear in the one
    // view.
    FISend->CreatLogCtrl(FLogSink);
    FWorkflows->SetSend(FISend);
    FDevList->SetSend(FISend);
    FWorkflows->RegisterResultHandlers(*FISend);
    // Every received string also reaches the plug-ins.
    FISend->RegisterOnRcvStr([this](TDevice *d, const QString &s) { FPlugins->DoRcvStr(d, s); });

    if (AbUdp) {
        FISend->RegisterOnNewDev([this](TDevice *d) { FDevList->LvDevsAdd(d); });
        // The connection's context is this window and its sender is the transceiver, so it ends
        // when DropTrx releases the transceiver.
        connect(FActiveTrx, &TTrx::registryFull, this, [this](int max) {
            if (FMainLog)
                FMainLog->AddWarn(QStringLiteral("More than %1 modules answered; the rest are not listed").arg(max));
        });
        TCanView *can = FParamArea->CanView();
        // The handler captures the CAN view pointer directly.
        FISend->RegisterOnCanStatus([can](TDevice *d, uint8_t c, uint32_t v) { can->DoRcvCanStatus(d, c, v); });
        can->CanRowsInit();
        UiSwitchByTrx(true);
        CanViewShow(true);
        ViewsClear();
        // Applies the popup's current word and port to the new transceiver.
        UdpTrxParamSet();
    } else {
        // The config mode's send callback captures this raw pointer and always sends to the
        // transceiver's current device.
        TTrx *trxForCfg = FActiveTrx;
        FCfgMode = std::make_unique<TCfgMode>(
            [trxForCfg](const QString &s) { trxForCfg->SendStrToDev(trxForCfg->GetCurrentDev(), s); },
            trxForCfg->Clock());
        // Only a TUartTrx feeds received pieces to the config mode and reports a lost port.
        if (auto *uart = qobject_cast<TUartTrx *>(FActiveTrx)) {
            connect(uart, &TUartTrx::pieceReceived, FCfgMode.get(), &TCfgMode::PieceReceived);
            // A pulled cable closes the port behind the window's back.
            connect(uart->Comm(), &TCommCtrl::portLost, this, &TfrmMain::UpdateActions);
        }
        // A successful config result makes the grid writable again, undoing the disable ENTM
        // applies.
        FCfgMode->OnResult = [this](bool ok, const QString &line) {
            if (!FMainLog)
                return;
            if (ok) {
                FMainLog->AddOk(line);
                SetGridWritable(true);
            } else {
                FMainLog->AddWarn(line);
            }
        };
        // The serial device gets the catalog's orders and the grid is built for
        // it; a catalog the grid cannot use is reported and leaves it empty.
        TDevice *dev = FISend->GetCurrentDev();
        TParamGrid *grid = ParamGrid();
        grid->ClearRows();
        if (FDb && dev) {
            // DefQueryOrders fills the device's orders from the catalog, and GridRowsBuild uses
            // them. On an error the grid is cleared again, so no half-built rows remain.
            try {
                FDb->DefQueryOrders(dev->Orders);
                grid->GridRowsBuild(dev);
            } catch (const EMirdoError &e) {
                grid->ClearRows();
                FMainLog->AddWarn(e.Message());
            }
        }
        CanViewShow(false);
        UiSwitchByTrx(false);
        ViewsClear();
        // Applies the serial popup's choice to the new transceiver.
        UartTrxParamSet();
    }
    UpdateActions();
}

void TfrmMain::UiSwitchByTrx(bool AbUdp)
{
    // Without a catalog every option reads false, so all catalog-gated buttons are hidden.
    auto opt = [this](const char *key) { return FDb && FDb->QueryOptBool(QString::fromLatin1(key)); };
    // Where the network upgrade does not apply, a plug-in may offer one.
    const bool fwUpVisible = (opt("eth_fw_up_enable") && AbUdp)
                             || (opt("fw_up_enable") && FPlugins && FPlugins->HasUartFwUpService());
    const std::pair<const char *, bool> items[] = {
        {"dxBarLargeButtonSetCare", false},
        {"dxBarLargeButtonUiDebug", false},
        {"dxBarLargeButtonUseUdp", opt("use_udp_enable")},
        {"dxBarLargeButtonUseUart", opt("use_uart_enable")},
        {"dxBarLargeButtonFwUp", fwUpVisible},
        {"dxBarLargeButtonFwUpMany", opt("eth_fw_up_enable") && AbUdp},
        {"dxBarLargeButtonLang", opt("multi_lang_enable")},
        {"dxBarLargeButtonEnCfg", opt("encfg_enable") && !AbUdp},
        {"dxBarLargeButtonEntm", opt("entm_enable") && !AbUdp},
        {"dxBarLargeButtonParamsIE", false},
        {"dxBarLargeButtonSoftCfg", false},
        {"dxBarLargeButtonSearch", AbUdp},
        {"dxBarLargeButtonUartQuery", !AbUdp},
        {"dxBarLargeButtonUartSwitch", !AbUdp},
    };
    // Tool bar buttons are found by name; the matching actions are set below, since menus and
    // shortcuts go through the actions.
    for (const auto &[name, visible] : items)
        FToolBar->SetButtonVisible(QString::fromLatin1(name), visible);
    const TMainActions &a = *FActions;
    a.setCare->setVisible(false);
    a.paramsIE->setVisible(false);
    a.softCfg->setVisible(false);
    a.fwUp->setVisible(fwUpVisible);
    a.enCfg->setVisible(opt("encfg_enable") && !AbUdp);
    a.entm->setVisible(opt("entm_enable") && !AbUdp);
    a.search->setVisible(AbUdp);
    a.uartQuery->setVisible(!AbUdp);
    a.uartOpen->setVisible(!AbUdp);
    a.uartClose->setVisible(!AbUdp);
    // The device list is shown only for UDP, where a search fills it.
    FDevGroup->setVisible(AbUdp);
}

void TfrmMain::UdpTrxParamSet()
{
    const QString word = FToolBar->SearchPopup()->Word();
    // Outside 1..65535 the text is no port at all, not a port cut to 16 bits.
    const int port = SearchPortFromText(FToolBar->SearchPopup()->PortText());
    // The search settings are kept even when no UDP transceiver exists, so the next switch to UDP
    // uses them.
    IniSearch().SearchWord = word;
    IniSearch().SearchPort = port;
    if (FActiveTrx && UsesUdp()) {
        TrUdpTrxParam p;
        // The word goes out in capitals, as mirdo-cli sends it.
        p._sSearchWord = word.toUpper();
        // The search port and the bind port are set to the same value.
        p._iSearchPort = static_cast<uint16_t>(port);
        p._iBindPort = static_cast<uint16_t>(port);
        FISend->SetTrxParam(p);
    }
}

void TfrmMain::UartTrxParamSet()
{
    // Applies only while a serial transceiver is in use.
    if (!FActiveTrx || UsesUdp())
        return;
    TrOpenCom p = FToolBar->SerialPopup()->Choice();
    p.iReadIntervalTimeout = kUartReadIntervalMs;
    FISend->SetTrxParam(p);
}

void TfrmMain::ActionSearchExecute()
{
    // The button rests for a moment, so that a double click does not search
    // twice while the first answers come in; the window keeps working.
    FActions->search->setEnabled(false);
    int sendMs = 0;
    QString blockError;
    // A block search is tried first; if it starts, the wait is stretched by its send time, so a
    // send time of 300 ms gives kSearchWaitMs + 300.
    if (FISend && UsesUdp() && StartBlockSearch(FISend, FToolBar->SearchPopup()->SearchToText(), &sendMs, &blockError)) {
        QTimer::singleShot(kSearchWaitMs + sendMs, this, &TfrmMain::SearchWaitOver);
        return;
    }
    // A block search that failed with an error is reported and no plain search follows.
    if (!blockError.isEmpty()) {
        if (FMainLog)
            FMainLog->AddWarn(blockError);
        FActions->search->setEnabled(true);
        return;
    }
    // Otherwise a plain search runs, with the fixed wait.
    if (FISend)
        FISend->Search();
    QTimer::singleShot(kSearchWaitMs, this, &TfrmMain::SearchWaitOver);
}

void TfrmMain::SearchWaitOver()
{
    FActions->search->setEnabled(true);
    // The no-device hint appears only in UDP mode when the registry is still empty after the wait.
    if (FISend && UsesUdp() && FISend->GetDevices().Count() == 0 && FMainLog)
        FMainLog->AddHint(GetResStr(u"resNoDevFound"));
}

void TfrmMain::ActionUartOpenExecute()
{
    // The popup's current choice is applied before opening, so the port opens with it.
    UartTrxParamSet();
    if (FISend)
        FISend->SetIsActive(true);
    UpdateActions();
}

void TfrmMain::ActionUartCloseExecute()
{
    if (FISend)
        FISend->SetIsActive(false);
    UpdateActions();
}

void TfrmMain::ActionEnCfgExecute()
{
    if (!FCfgMode)
        return;
    // UpdateActions then sets the action's enabled state from the port state again.
    FActions->enCfg->setEnabled(false);
    FCfgMode->ActionEnCfgExecute();
    UpdateActions();
}

void TfrmMain::ActionEntmExecute()
{
    if (!FCfgMode || !FISend)
        return;
    FCfgMode->ActionEntmExecute();
    // Nothing answers AT+ENTM: the command reaching the port is the result.
    const auto *uart = qobject_cast<const TUartTrx *>(FActiveTrx);
    // For a UART the last write must have succeeded; any other serial transceiver counts as sent
    // whenever it is active.
    const bool sent = FISend->GetIsActive() && (!uart || uart->LastSendOk());
    if (sent) {
        FMainLog->AddOk(GetResStr(u"resExitCfgModeSent"));
        // Out of command mode the module ignores writes: no edits until it is back.
        SetGridWritable(false);
    } else {
        FMainLog->AddWarn(GetResStr(u"resExitCfgModeFail"));
    }
}

void TfrmMain::SetGridWritable(bool AbWritable)
{
    // The grid has no read-only switch of its own; a disabled grid takes no edits.
    ParamGrid()->setEnabled(AbWritable);
}

void TfrmMain::UpdateActions()
{
    const bool active = FISend && FISend->GetIsActive();
    const TMainActions &a = *FActions;
    // Every port-dependent action follows the active state; open and close are opposites.
    a.uartQuery->setEnabled(active);
    a.entm->setEnabled(active);
    a.enCfg->setEnabled(active);
    a.uartOpen->setEnabled(!active);
    a.uartClose->setEnabled(active);
    // In serial mode the tool bar's switch button shows close while the port is open and open
    // while it is closed.
    if (!UsesUdp())
        FToolBar->SetSwitchAction(active ? a.uartClose : a.uartOpen);
}

// ---------------------------------------------------------------- views

void TfrmMain::ViewsClear()
{
    // Empties both the device list and the parameter grid.
    FDevList->LvClear();
    ParamGrid()->ClearRows();
}

void TfrmMain::CanViewShow(bool AbShow)
{
    FParamArea->CanView()->CanViewShow(AbShow);
}

bool TfrmMain::FirewallIsOn()
{
    // False when the environment supplies no firewall query.
    return FEnv.FirewallQuery && FirewallOutputSaysOn(FEnv.FirewallQuery());
}

// ---------------------------------------------------------------- send box

void TfrmMain::ActionSendExecute()
{
    // The box separates lines with CR, as the module's terminals do; a text
    // ending in a typed line end therefore already ends in CR.
    QString text = FLogArea->SendText();
    // The debug switch texts are for this program, never for the modules.
    if (text.isEmpty() || !FISend || IsDebugSwitchText(text))
        return;
    // Nothing is sent unless at least one device is selected.
    if (FISend->GetDevices().SelectedCount() == 0) {
        FMainLog->AddWarn(GetResStr(u"resNoSelectedHint"));
        return;
    }
    // An AT command gets its line end unless it already ends in CR or CR LF.
    QString probe = text;
    // For example, AT+VER becomes AT+VER followed by CR LF, and AT+VER already ending in CR is
    // sent unchanged.
    if (StrStartsWith(probe, QStringLiteral("AT"), false, true) && !text.endsWith(QLatin1Char('\r'))
        && !text.endsWith(QLatin1String("\r\n")))
        text += QStringLiteral("\r\n");
    FConsole->SendBoxSend([&] {
        // The callback sends the text to the transceiver's devices and reports success to the
        // console.
        FISend->SendStrToDevs(text);
        return true;
    });
}

// ---------------------------------------------------------------- diagnostics

bool TfrmMain::IsDebugSwitchText(const QString &AsText)
{
    // Only exact matches count; leading or trailing spaces make a text an ordinary one.
    return AsText == QLatin1String("debug=on") || AsText == QLatin1String("debug=off");
}

void TfrmMain::cxTextEditPosPropertiesEditValueChanged(const QString &AsText)
{
    // Turns on the global debug flag and shows the debug button; debug=off reverses both, and any
    // other text changes nothing.
    if (AsText == QLatin1String("debug=on")) {
        gbDebug = true;
        FToolBar->SetButtonVisible(QStringLiteral("dxBarLargeButtonUiDebug"), true);
    } else if (AsText == QLatin1String("debug=off")) {
        gbDebug = false;
        FToolBar->SetButtonVisible(QStringLiteral("dxBarLargeButtonUiDebug"), false);
    }
}

void TfrmMain::dxBarLargeButtonUiDebugClick()
{
    ShowFrmView();
}

void TfrmMain::ShowFrmView()
{
    // Created once on first use and reused afterwards.
    if (!FFrmView) {
        FFrmView = std::make_unique<TfrmView>(this);
        FFrmView->DiagText = [this] { return DiagText(); };
        // Save results go into the main log, which is skipped once it is gone.
        connect(FFrmView.get(), &TfrmView::diagSaved, this, [this](bool ok, const QString &file, const QString &why) {
            if (!FMainLog)
                return;
            if (ok)
                FMainLog->AddOk(QStringLiteral("Diagnostics saved: ") + QDir::toNativeSeparators(file));
            else
                FMainLog->AddWarn(QStringLiteral("Cannot save diagnostics: %1: %2").arg(QDir::toNativeSeparators(file), why));
        });
        // Centred over the main window the first time; later it keeps its place.
        QRect r = FFrmView->frameGeometry();
        r.moveCenter(frameGeometry().center());
        FFrmView->move(r.topLeft());
    }
    FFrmView->show();
    FFrmView->raise();
    FFrmView->activateWindow();
}

QString TfrmMain::DiagText() const
{
    // Overrides the default inputs with the environment's firewall query and, when given, its
    // config ini file.
    TDiagInputs in = DefaultDiagInputs();
    in.FirewallQuery = FEnv.FirewallQuery;
    if (!FEnv.sCfgIniFile.isEmpty())
        in.sCfgIniFile = FEnv.sCfgIniFile;
    const TLogModel *m = LogView()->Model();
    const int n = m->rowCount();
    // Takes at most the last kDiagLogLines rows: with 500 rows and a limit of 200, rows 300 to
    // 499; with fewer rows, all of them. Each row gets its arrival time to the millisecond.
    for (int i = n > kDiagLogLines ? n - kDiagLogLines : 0; i < n; ++i)
        in.LogLines << m->Time(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ') + m->Line(i).sText;
    // Set even when the log is empty, so the report shows an empty log section.
    in.bHasLog = true;
    return BuildDiagReport(in);
}
