#pragma once
// The main window: the application a technician opens. It is the controller
// of the window's parts: it owns the active transceiver (UDP or serial),
// applies the catalog's feature switches, keeps the window's settings in
// SoftCfg.ini and guards against the firewall. The parts themselves (tool
// bar, device list, parameter area, log area) are views built in their own
// files; protocol work happens in the engine.

#include "app/uConsole.h"
#include "comm/uSendIntf.h"
#include "platform/firewall.h"

#include <QLocale>
#include <QMainWindow>
#include <functional>
#include <memory>

class QSplitter;
class QGroupBox;
class TDmDatabase;
class TDevList;
class TParamGrid;
class TParamWorkflows;
class TParamArea;
class TLogArea;
class TLogView;
class TGuiLogSink;
class TMainToolBar;
class TfrmView;
class TTrx;
class TCfgMode;
class TPluginBus;
class TPluginBridge;
class TFleetEntry;
class TFwUpEntry;
class ISubject_FwUp;
struct TMainActions;
class TLocalizer;
class TLangMenu;
struct TLanguage;

// What the window is given from outside; tests replace parts of it.
struct TMainEnv {
    // Creates a transceiver of the chosen kind (true: UDP, false: serial).
    std::function<std::unique_ptr<TTrx>(bool AbUdp)> MakeTrx;
    // The firewall state query.
    TFirewallQuery FirewallQuery = DefaultFirewallQuery();
    // Where the seven combo texts, the window's place and the splitters are kept.
    QString sSoftCfgFile;
    // Shows the modal firewall message; the default is a QMessageBox.
    std::function<void(QWidget *parent, const QString &text)> ShowFirewallMessage;
    // Cfg.ini, quoted in the diagnostics file; empty: the program's own.
    QString sCfgIniFile;
    // Pings a listed device (the device list's reachability check).
    std::function<bool(const QString &AsIp)> Ping;
    // The command console's clock, history file, documents folder and dialogs.
    TConsoleEnv Console;
    // What went wrong before the window existed (an unreadable settings
    // file, ...): written to the main log when the window is first shown.
    QStringList StartWarnings;
    // Language.ini; empty: no translations, the built-in English only.
    QString sLanguageIniFile;
    // The system's language (the start-up language while the setting is -1);
    // empty: QLocale::system().
    std::function<QLocale()> SystemLocale;
    // The folders plug-ins are loaded from when the window is first shown;
    // unset: none (the program passes AppPluginDirs).
    std::function<QStringList()> PluginDirs;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // How long the search button rests after a search, and how long the
    // answers have to arrive before "nothing found" is said.
    static constexpr int kSearchWaitMs = 500;

    explicit TfrmMain(TMainEnv AEnv, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The catalog module is created after the window (nothing in the window's
    // creation touches it) and handed in before the window is shown.
    void SetCatalog(TDmDatabase *ADb);

    TRichEditCtrl *MainLog() const { return FMainLog.get(); }
    ISend *ActiveSend() const { return FISend; }
    TTrx *ActiveTrx() const { return FActiveTrx; }
    // How many transceivers exist: one after the first switch, never more.
    int TrxCount() const { return FTrx ? 1 : 0; }
    bool UsesUdp() const;

    // The views, for the parts of the program that work on them.
    TLogView *LogView() const;
    TDevList *DevList() const { return FDevList; }
    TParamGrid *ParamGrid() const;
    TParamWorkflows *Workflows() const { return FWorkflows.get(); }
    TConsole *Console() const { return FConsole; }
    // The plug-in bus (services may be registered before the window is
    // shown) and the window's side of it.
    TPluginBus *PluginBus() const { return FPluginBus.get(); }
    TPluginBridge *Plugins() const { return FPlugins; }

    // Feature switches for the chosen transport; every option is read anew.
    void UiSwitchByTrx(bool AbUdp);
    void UdpTrxParamSet();
    void UartTrxParamSet();
    bool FirewallIsOn();
    // The firmware upgrade server shared by every upgrade window, made on first use.
    std::shared_ptr<ISubject_FwUp> GetISubjectFwUp();
    void ViewsClear();
    void CanViewShow(bool AbShow);

    // The debug switch: the whole text "debug=on" or "debug=off" (exactly, in
    // this letter case) typed into the device find box or the send box sets the
    // debug flag and shows or hides the "UI debug" button.
    void cxTextEditPosPropertiesEditValueChanged(const QString &AsText);
    static bool IsDebugSwitchText(const QString &AsText);
    // The component inspector, made on first use (null before).
    TfrmView *FrmView() const { return FFrmView.get(); }
    // The diagnostics file's text: this machine's state and the log's last lines.
    QString DiagText() const;

    // Languages (uMainLang.cpp). LangMenuBuild makes sure Language.ini exists,
    // reads it and fills the language menu; LangSelect applies a language
    // (-1: the built-in English) and keeps the choice in the settings.
    TLocalizer *Localizer() const { return FLocalizer.get(); }
    TLangMenu *LangMenu() const { return FLangMenu; }
    void LangMenuBuild();
    void LangSelect(int AIndex);
    void LangSelectByLocale(int ALocale);
    int LangIndexByLocale(int ALocale) const;
    void LangFillMissing();
    const TLanguage *CurLang() const;
    // After every translation: every caption again, then the grid's captions
    // (unless the shown module's queue still holds orders) and the perform buttons.
    void TranslationChanged();
    // Writes what the run added to Language.ini; a failure goes to the log.
    void LangSave();

public slots:
    void ActionUseUdpExecute();
    void ActionUseUartExecute();
    void ActionSearchExecute();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionEnCfgExecute();
    void ActionEntmExecute();
    void ActionSendExecute();
    void ActionFwUpExecute();
    // The selected modules' upgrade in one window.
    void ActionFwUpManyExecute();
    void dxBarLargeButtonUiDebugClick();
    // Makes the inspector when it does not exist yet, then shows it without blocking.
    void ShowFrmView();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BuildCentre();
    void ConnectActions();
    void RestoreSoftCfg();
    void RestoreWindowState();
    void StoreSoftCfg();
    void SwitchTrx(bool AbUdp);
    void DropTrx();
    void UpdateActions();
    void SearchWaitOver();
    // The grid takes edits only while the serial module is in command mode.
    void SetGridWritable(bool AbWritable);
    void LangCreate();
    void LangMenuItemClick(int AIndex);
    void dxBarLargeButtonLangUpdate();

    TMainEnv FEnv;
    TDmDatabase *FDb = nullptr;
    std::unique_ptr<TMainActions> FActions;
    TMainToolBar *FToolBar = nullptr;
    QSplitter *FSplitterMain = nullptr;
    QGroupBox *FDevGroup = nullptr;
    TDevList *FDevList = nullptr;
    TParamArea *FParamArea = nullptr;
    TLogArea *FLogArea = nullptr;
    TConsole *FConsole = nullptr;
    std::shared_ptr<TGuiLogSink> FLogSink;
    std::unique_ptr<TFwUpEntry> FFwUp;
    TFleetEntry *FFleet = nullptr;
    std::unique_ptr<TRichEditCtrl> FMainLog;
    // The one live transceiver; a transport switch destroys it (its timer
    // with it) before the other kind is made.
    std::unique_ptr<TTrx> FTrx;
    TTrx *FActiveTrx = nullptr;
    ISend *FISend = nullptr;
    std::unique_ptr<TCfgMode> FCfgMode;
    std::unique_ptr<TParamWorkflows> FWorkflows;
    std::unique_ptr<TfrmView> FFrmView;
    std::unique_ptr<TPluginBus> FPluginBus;
    TPluginBridge *FPlugins = nullptr;
    bool FbShown = false;
    std::unique_ptr<TLocalizer> FLocalizer;
    TLangMenu *FLangMenu = nullptr;
};
