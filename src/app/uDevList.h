#pragma once
// The device list: the modules that answered the search, one row each. Here
// the user selects the devices that edits go to (the check box of the "Sel"
// column, a click in that column or Space), picks the device whose parameters
// the grid shows (a click elsewhere on the row, or Enter), finds devices by
// text (the find box narrows the rows to the matches), sorts by any column,
// and opens the per-device menu (read, web page, firmware upgrade, and entries
// added by others). A line under the list counts the modules and the selected.
//
// A row refers to its device; the transceiver's registry owns the device and
// its DbChecked is the selection. What the list shows about a device
// (reachability, a failed write) is kept on its row, not on the device.
// Every new device is pinged in the background; the result is applied on the
// GUI thread, and only while the device and its row still exist. A host that
// cannot send a ping at all leaves every device usable and says so once.

#include "app/uDevListModel.h"
#include "fwup/uPingHost.h"

#include <QWidget>

#include <QThreadPool>
#include <QTimer>
#include <functional>

class ISend;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QToolButton;
class QTreeView;
class QUrl;
class TDevice;
class TParamGrid;
class TRichEditCtrl;

class TDevList : public QWidget {
    Q_OBJECT
public:
    // What ItemImage answers, in the order the marks win: unreachable, the
    // last write failed, selected, not selected.
    static constexpr int kImgNotSelected = 0, kImgSelected = 1, kImgUnreachable = 4, kImgSetFailed = 5;
    using enum TDevListModel::TColumn;

    // The reachability test, run on worker threads, several at once. The
    // boolean form (true: answered in time) is for callers that cannot tell
    // "no answer" from "cannot ping"; the probe tells them apart.
    using TPingFunc = std::function<bool(const QString &AsIp)>;
    using TPingProbe = std::function<TPingResult(const QString &AsIp)>;
    static TPingProbe DefaultPing();

    explicit TDevList(QWidget *AParent = nullptr);
    ~TDevList() override;

    // What the list works with; any may be null.
    void SetSend(ISend *ASend);
    void SetGrid(TParamGrid *AGrid) { FGrid = AGrid; }
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }
    void SetPing(TPingFunc APing);
    void SetPingProbe(TPingProbe AProbe) { FPing = std::move(AProbe); }
    // Whether the menu offers the firmware upgrade (option eth_fw_up_enable).
    void SetFwUpVisible(bool AbVisible);

    // Registered as the UDP transceiver's OnNewDev.
    void LvDevsAdd(TDevice *ADev);
    // Optionally pings again, then answers whether the device may be operated;
    // warns in the main log when not.
    bool DevPingCheck(TDevice *ADev, bool AbPing);
    // The answer of the last ping of ADev's row: true until a ping fails,
    // and for a device the list does not show.
    bool PingReply(const TDevice *ADev) const;
    // The listed device of the first row whose device has ADev's MAC and IP,
    // or null. The other row operations take a listed device.
    TDevice *LvItemByDev(const TDevice *ADev) const;
    bool IsItemChecked(const TDevice *ADev) const;
    // One of the kImg values for ADev's row; -1 without a row.
    int ItemImage(const TDevice *ADev) const;
    // Sets the mark of ADev's row when it has one: kImgSetFailed marks a
    // failed write, kImgSelected / kImgNotSelected clear that mark (the check
    // box always shows the device's own selection), kImgUnreachable marks the
    // device as not answering.
    void SetDevImage(const TDevice *ADev, int AiImage);
    // -1 unchecks, 0 inverts, 1 checks every row the find box shows.
    void LvCheckAll(int AiMode);
    // Changes one row's check as the user's click would.
    void SetItemChecked(TDevice *ADev, bool AbChecked);
    // Index of the column under a horizontal position in the list's content.
    int LvColumnAtX(int X) const;

    // "Clear List": grid rows, list rows, the registry and the current device.
    void ClearList();
    // Only the rows (the window's views-clear on a transport switch).
    void LvClear();
    // The next / previous row the find box shows, from the current one; no wrap.
    void FindNext();
    void FindPrev();

    // Makes ADev's row the current one and draws it as the device the grid
    // shows. The list does this for every read it starts; the window calls it
    // for reads started elsewhere.
    void ShowDev(TDevice *ADev);
    // The device of the current (highlighted) row, or null.
    TDevice *CurrentDev() const;
    // Where ADev's row is in the view (for tests and the window): an index of
    // the view's model, invalid while the row is filtered out or missing.
    QModelIndex ViewIndexOf(const TDevice *ADev, int AiColumn = colIp) const;
    // The count line under the list.
    QString CountText() const;

    // The popup for the row at a list viewport position; false when it does
    // not open (no row, device missing or unreachable).
    bool PopupAt(const QPoint &AViewportPos);
    // The device of the open (or last opened) popup, by the MAC in its title.
    TDevice *PopupDev() const;
    // The popup menu, for entries others add (plug-ins).
    QMenu *PopupMenu() const { return popupMenu; }
    // Adds an entry that sends a text unchanged to the popup's device.
    QAction *AddPerformEntry(const QString &AsCaption, const QString &AsSendText);

    // Callbacks: read a device's parameters (TParamWorkflows::DevParamsQuery);
    // open the upgrade window for a reachable device (the window checks the
    // firewall first); the selection changed (the window's selected-devices
    // label); the find box was given "debug=on" / "debug=off"; open a URL (a
    // seam over QDesktopServices::openUrl).
    std::function<void(TDevice *ADev)> OnDevParamsQuery;
    std::function<void(TDevice *ADev)> OnFwUpgrade;
    // "Upgrade selected...": the selected modules' upgrade.
    std::function<void()> OnFwUpgradeMany;
    std::function<void()> OnProfiles;
    std::function<void()> OnExportList;
    std::function<void()> OnSelectionChanged;
    std::function<void(bool AbOn)> OnDebugSwitch;
    std::function<bool(const QUrl &AUrl)> OpenUrl;

    // Waits for the background pings still running (tests; the destructor).
    void WaitForPings();

    // Wide enough for the check, an address, a MAC and a version in full.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    // A new language: the count line and the column titles again.
    void changeEvent(QEvent *AEvent) override;

private:
    void ApplyPing(quint64 AId, TDevice *ADev, TPingResult AResult);
    void SayPingUnavailable();
    bool DevAlive(const TDevice *ADev) const;
    QString DiffNetworkText(const TDevice *ADev) const;
    int RowAtViewport(const QPoint &APos) const;
    int CurrentRow() const;
    void SetCurrentRow(int AiRow);
    void LvMouseUp(const QPoint &APos);
    // A click outside the Sel column, or Enter: auto-single, then read.
    void ActivateRow(int AiRow);
    void ToggleRow(int AiRow);
    void ReadDev(TDevice *ADev);
    void SelectionChanged();
    void FindStep(int AiStep);
    void FindTextChanged(const QString &AsText);
    void UpdateCount();
    void FitColumns();
    int ContentWidth() const;

    ISend *FSend = nullptr;
    TParamGrid *FGrid = nullptr;
    TRichEditCtrl *FMainLog = nullptr;
    TPingProbe FPing;
    QString FPopupMac;
    bool FPingUnavailableSaid = false;
    // Set while LvCheckAll changes many rows: the grid hears once at the end.
    bool FBulkCheck = false;
    bool FBulkChanged = false;
    // The widest version text listed so far, for the list's size hint.
    int FVerWidth = 0;

    TDevListModel *FModel;
    QSortFilterProxyModel *FProxy;

    QLineEdit *findEdit;
    QToolButton *findNextButton;
    QPushButton *clearListButton;
    QTreeView *devicesView;
    QLabel *countLabel;
    QPushButton *selectAllButton;
    QPushButton *invertButton;
    QCheckBox *autoSingleCheck;
    QMenu *popupMenu;
    QAction *popupTitle, *queryAction, *webAction, *fwUpAction;
    QAction *fwUpManyAction;
    QAction *profilesAction, *exportListAction;

    // Sizes the columns once after rows arrive, however many came at once.
    QTimer FFitTimer;
    QThreadPool FPingPool;
};
