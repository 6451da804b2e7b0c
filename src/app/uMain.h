#pragma once
// The main window: the application a technician opens. It owns the active
// transceiver (UDP or serial), the main log, the device list, the parameter
// area and the log group, and applies the catalog's feature switches.
// Protocol work happens in the engine; the window only displays and forwards.

#include "comm/uSendIntf.h"
#include "platform/firewall.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QWidgetAction;
class TDmDatabase;
class TDevList;
class TParamGrid;
class TParamWorkflows;
class TLogView;
class TGuiLogSink;
class TTrx;
class TCfgMode;
class TFwUpEntry;
class ISubject_FwUp;

// What the window is given from outside; tests replace parts of it.
struct TMainEnv {
    // Creates a transceiver of the chosen kind (true: UDP, false: serial).
    std::function<std::unique_ptr<TTrx>(bool AbUdp)> MakeTrx;
    // The firewall state query.
    TFirewallQuery FirewallQuery = DefaultFirewallQuery();
    // Where the seven combo texts are kept.
    QString sSoftCfgFile;
    // Shows the modal firewall message; the default is a QMessageBox.
    std::function<void(QWidget *parent, const QString &text)> ShowFirewallMessage;
    // Pings a listed device (the device list's reachability check).
    std::function<bool(const QString &AsIp)> Ping;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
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

    // Feature switches for the chosen transport; every option is read anew.
    void UiSwitchByTrx(bool AbUdp);
    void UdpTrxParamSet();
    void UartTrxParamSet();
    bool FirewallIsOn();
    // The firmware upgrade server shared by every upgrade window, made on first use.
    std::shared_ptr<ISubject_FwUp> GetISubjectFwUp();
    void ViewsClear();
    void CanViewShow(bool AbShow);

    // The actions, by the names the program uses for them.
    QAction *ActionUseUdp, *ActionUseUart, *ActionSearch, *ActionUartOpen, *ActionUartClose, *ActionEnCfg,
        *ActionUartQuery, *ActionEntm, *ActionFwUp, *ActionSetCare, *ActionParamsIE, *ActionSoftCfg, *ActionSend;

    // Widgets other parts of the program and the tests reach.
    QLineEdit *dxBarEditSearchWord, *dxBarEditSearchPort;
    QComboBox *dxBarComboLoIp, *dxBarComboCommName, *dxBarComboBaud, *dxBarComboParity, *dxBarComboByteSize,
        *dxBarComboStopBits, *dxBarComboFC;
    QToolButton *dxBarLargeButtonUseUdp, *dxBarLargeButtonUseUart, *dxBarLargeButtonSearch,
        *dxBarLargeButtonUartSwitch, *dxBarLargeButtonEnCfg, *dxBarLargeButtonUartQuery, *dxBarLargeButtonEntm,
        *dxBarLargeButtonFwUp, *dxBarLargeButtonUiDebug, *dxBarLargeButtonSetCare, *dxBarLargeButtonParamsIE,
        *dxBarLargeButtonSoftCfg, *dxBarLargeButtonLang;
    QGroupBox *cxGroupBoxDevs, *cxGroupBoxParams, *cxGroupBoxLog;
    TDevList *lvDevs;
    TParamGrid *cxVerticalGridParams;
    TParamWorkflows *Workflows() const { return FWorkflows.get(); }
    QTableWidget *cxGridCan;
    QToolBar *RzToolbarPfm;
    QToolButton *btnSet;
    TLogView *cxRichEditLog;
    QPlainTextEdit *cxRichEditSend;
    QPushButton *cxButton9, *cxButton10;
    QSplitter *FSplitterMain, *FSplitterLog;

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
    void ClearSendAndLog();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BuildActions();
    void BuildToolBar();
    void BuildCentre();
    void RestoreSoftCfg();
    void StoreSoftCfg();
    void SwitchTrx(bool AbUdp);
    void DropTrx();
    void UpdateActions();
    void SetSwitchButtonAction(QAction *AAction);
    void SetBarButtonVisible(QToolButton *AButton, bool AbVisible);

    TMainEnv FEnv;
    TDmDatabase *FDb = nullptr;
    std::shared_ptr<TGuiLogSink> FLogSink;
    std::unique_ptr<TFwUpEntry> FFwUp;
    std::unique_ptr<TRichEditCtrl> FMainLog;
    // The one live transceiver; a transport switch destroys it (its timer
    // with it) before the other kind is made.
    std::unique_ptr<TTrx> FTrx;
    TTrx *FActiveTrx = nullptr;
    ISend *FISend = nullptr;
    std::unique_ptr<TCfgMode> FCfgMode;
    std::unique_ptr<TParamWorkflows> FWorkflows;
    QActionGroup *FTrxGroup = nullptr;
    QWidget *FSearchPopup = nullptr;
    bool FbShown = false;
    bool FbLoadingSearch = false;
};
