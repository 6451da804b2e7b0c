#pragma once
// The device list: the modules that answered the search, one item each. Here
// the user selects the devices that edits go to (the "Sel" column), picks the
// device whose parameters the grid shows (a click elsewhere on the item),
// finds a device by text, and opens the per-device menu (read, web page,
// firmware upgrade, and entries added by others).
//
// An item refers to its device; the transceiver's registry owns the device.
// What the list shows about a device (reachability, plug-in ids) is kept on
// its item, not on the device.
// Every new device is pinged in the background; the result is applied on the
// GUI thread, and only while the device and its item still exist.

#include <QWidget>

#include <QHash>
#include <QThreadPool>
#include <functional>

class ISend;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QUrl;
class TDevice;
class TParamGrid;
class TRichEditCtrl;

class TDevList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImgNotSelected = 0, kImgSelected = 1, kImgUnreachable = 4, kImgSetFailed = 5;
    enum TColumn { colSel, colIp, colName, colMac, colVer, colOp, colCount };

    // The reachability test: true when the address answered in time. Runs on
    // worker threads, several at once.
    using TPingFunc = std::function<bool(const QString &AsIp)>;
    static TPingFunc DefaultPing();

    explicit TDevList(QWidget *AParent = nullptr);
    ~TDevList() override;

    // What the list works with; any may be null.
    void SetSend(ISend *ASend) { FSend = ASend; }
    void SetGrid(TParamGrid *AGrid) { FGrid = AGrid; }
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }
    void SetPing(TPingFunc APing) { FPing = std::move(APing); }
    // Whether the menu offers the firmware upgrade (option eth_fw_up_enable).
    void SetFwUpVisible(bool AbVisible);

    // Registered as the UDP transceiver's OnNewDev.
    void LvDevsAdd(TDevice *ADev);
    // Optionally pings again, then answers whether the device may be operated;
    // warns in the main log when not.
    bool DevPingCheck(TDevice *ADev, bool AbPing);
    // The answer of the last ping of ADev's item: true until a ping fails,
    // and for a device the list does not show.
    bool PingReply(const TDevice *ADev) const;
    // The first item whose device has ADev's MAC and IP, or null.
    QTreeWidgetItem *LvItemByDev(const TDevice *ADev) const;
    TDevice *DevOfItem(const QTreeWidgetItem *AItem) const;
    bool IsItemChecked(const QTreeWidgetItem *AItem) const;
    int ItemImage(const QTreeWidgetItem *AItem) const;
    // The image of ADev's item, when it has one (the set marks).
    void SetDevImage(const TDevice *ADev, int AiImage);
    // -1 unchecks every item, 0 inverts, 1 checks every item.
    void LvCheckAll(int AiMode);
    // Changes one item's checked flag as the user's click would.
    void SetItemChecked(QTreeWidgetItem *AItem, bool AbChecked);
    // Index of the column under a horizontal position in the list's content.
    int LvColumnAtX(int X) const;

    // "Clear List": grid rows, list items, the registry and the current device.
    void ClearList();
    // Only the items (the window's views-clear on a transport switch).
    void LvClear();
    // Find-next: from the item after the selected one, no wrap.
    void FindNext();

    // The popup for the item at a list viewport position; false when it does
    // not open (no item, device missing or unreachable).
    bool PopupAt(const QPoint &AViewportPos);
    // The device of the open (or last opened) popup, by the MAC in its title.
    TDevice *PopupDev() const;
    // Adds an entry that sends a text unchanged to the popup's device.
    QAction *AddPerformEntry(const QString &AsCaption, const QString &AsSendText);

    // Callbacks: read a device's parameters (TParamWorkflows::DevParamsQuery);
    // open the upgrade window for a reachable device (the window checks the
    // firewall first); the selection changed (the window's selected-devices
    // label); the find box was given "debug=on" / "debug=off"; open a URL (a
    // seam over QDesktopServices::openUrl).
    std::function<void(TDevice *ADev)> OnDevParamsQuery;
    std::function<void(TDevice *ADev)> OnFwUpgrade;
    std::function<void()> OnSelectionChanged;
    std::function<void(bool AbOn)> OnDebugSwitch;
    std::function<bool(const QUrl &AUrl)> OpenUrl;

    // The widgets, by the names the program uses for them.
    QLineEdit *cxTextEditPos;
    QToolButton *cxButtonFindNext;
    QPushButton *cxButtonClearLvDevs;
    QTreeWidget *cxListViewDevs;
    QPushButton *cxButton8; // select all
    QPushButton *cxButton4; // invert
    QCheckBox *cxCheckBoxAutoSingle;
    QMenu *dxBarPopupMenuLv;
    QAction *FPopupTitle, *dxBarLargeButtonLvQuery, *dxBarLargeButtonLvWeb, *dxBarLargeButtonLvFwUp;

    // Waits for the background pings still running (tests; the destructor).
    void WaitForPings();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    class TDevItem;
    TDevItem *ItemCast(QTreeWidgetItem *AItem) const;
    const TDevItem *ItemCast(const QTreeWidgetItem *AItem) const;
    void SetImage(TDevItem *AItem, int AiImage);
    TDevItem *ItemOfDev(const TDevice *ADev) const;
    void ApplyPing(quint64 AId, TDevice *ADev, bool AbReply);
    bool DevAlive(const TDevice *ADev) const;
    QString DiffNetworkText(const TDevice *ADev) const;
    void LvMouseUp(const QPoint &APos);
    void FindFrom(int AiStart, bool AbClearFirst);
    void FindTextChanged(const QString &AsText);
    static bool ItemMatches(const QTreeWidgetItem *AItem, const QString &AsUpper);

    ISend *FSend = nullptr;
    TParamGrid *FGrid = nullptr;
    TRichEditCtrl *FMainLog = nullptr;
    TPingFunc FPing;
    QString FPopupMac;
    quint64 FNextId = 1;
    QHash<quint64, TDevItem *> FItemsById;
    QThreadPool FPingPool;
};
