#pragma once
// The CAN status view under the parameter grid: one collapsible category
// "Status Monitor" with a row per status item of a CAN gateway. Buffer rows
// show normal or overflow (an overflow mark lasts until the next 3-second
// tick, so it stays only while the gateway keeps reporting it), link rows
// connected or not, counter rows the count (unsigned) and its rate per second
// from the last two reports. Only the current device's reports are shown.
// A link that changes state or a buffer that overflows writes one log line,
// so that the log tells when a socket dropped, not only that it is down.
//
// The view only displays: reports come from the transceiver (DoRcvCanStatus),
// the current device from the window (CurrentDev).

#include "comm/uDevice.h"
#include "platform/clock.h"

#include <QTreeWidget>
#include <functional>
#include <memory>

class TRichEditCtrl;

class TCanView : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 29;
    static constexpr int kCacheMs = 3000;
    enum TColumn { colCaption, colValue, colRate, colCount };

    explicit TCanView(TClock &AClock = TClock::System(), QWidget *AParent = nullptr);
    ~TCanView() override;

    // The device whose reports are shown; none shows none.
    std::function<TDevice *()> CurrentDev;
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }

    // Shows or hides the view; the cache timer runs exactly while shown.
    void CanViewShow(bool AbShow);
    // Collapsed, one row high, every row in its initial state.
    void CanRowsInit();
    // A report from the transceiver.
    void DoRcvCanStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue);
    // One row's display; each does nothing for a row of another kind.
    void CanBufRowSet(QTreeWidgetItem *ARow, bool AbNormal);
    void CanLinkRowSet(QTreeWidgetItem *ARow, bool AbConnected);
    void CanCountRowSet(QTreeWidgetItem *ARow, quint32 AiValue);
    // The cache tick: every buffer row back to normal.
    void tmrCanCacheTimer();
    // The height rule: one row collapsed, a row per visible row expanded.
    void cxVerticalGrid1Click();

    QTreeWidgetItem *CategoryRow() const { return FCategory; }
    // The row of a status code ("cxdtrw_" and the code in its name); null for
    // a code without a row.
    QTreeWidgetItem *Row(quint8 ACode) const;
    bool TimerActive() const;

protected:
    // A new language: the captions, and the states in words, again.
    void changeEvent(QEvent *AEvent) override;

private:
    struct TRowState;
    TRowState *StateOf(QTreeWidgetItem *ARow) const;
    void LogChange(TDevice *ADev, QTreeWidgetItem *ARow, const QString &AsState, bool AbWarn);

    TClock &FClock;
    std::unique_ptr<TClockTimer> tmrCanCache;
    QTreeWidgetItem *FCategory = nullptr;
    std::vector<std::unique_ptr<TRowState>> FRows;
    TRichEditCtrl *FMainLog = nullptr;
};
