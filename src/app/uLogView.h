#pragma once
// The main log view: a list of coloured lines fed by log writers from any
// thread. Writers hand finished lines to TGuiLogSink, which batches them and
// appends each batch to the model on the GUI thread in one go, so the view
// stays responsive under heavy traffic.
//
// Long lines wrap at the view's width. Each row's width is measured once, so
// laying out a quarter of a million rows again (on every append or resize)
// costs a comparison per row; only lines wider than the view are broken up. A module's error reply ("+ERR") and a success-coloured
// line that reports a failure get the error colour, never the green of "+OK".
//
// Ctrl+Delete empties the view; Ctrl+C copies the selected rows; the context
// menu offers Copy, Select All, Save Log As... and Clear.

#include "support/uRichEditCtrl.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QMutex>
#include <QPointer>
#include <QListView>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

// How a line is drawn: the writer's colour, or the error colour the view
// picks for error replies and failures.
enum class TLogTone { WindowText, Blue, Green, Red, Error };
TLogTone LogToneOf(const TrLogLine &ALine);
QColor LogToneColor(TLogTone ATone, const QPalette &APalette);

class TLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TLogModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void Append(std::vector<TrLogLine> &&lines);
    void Clear();
    const TrLogLine &Line(int row) const { return FLines[static_cast<size_t>(row)]; }
    // Wall-clock time the row arrived in the view.
    QDateTime Time(int row) const;
    // All lines as plain text, one per line (for copying and for tests).
    QString PlainText() const;
    // All lines as a log file holds them: each row after the time it arrived.
    QString TimedText() const;

    // Width of a row's text in AFont, measured once per row (the font is the
    // same for every row of a kind until ForgetWidths).
    int Advance(int row, const QFont &AFont) const;
    // A row's laid-out height at a view width, remembered so that laying out
    // every row again (each append does) costs a look-up per row; -1 when not
    // known at that width. A new width or ForgetWidths forgets them all.
    int CachedHeight(int row, int width) const;
    void SetCachedHeight(int row, int width, int height) const;
    void ForgetWidths() const;

    // Where arrival times come from; tests set a fixed clock.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    std::vector<TrLogLine> FLines;
    std::vector<qint64> FTimes; // ms since the epoch, one per line
    mutable std::vector<int> FAdvance; // -1: not measured yet
    mutable std::vector<int> FHeight;  // -1: not laid out at FiHeightWidth yet
    mutable int FiHeightWidth = -1;
};

class TLogView : public QListView {
    Q_OBJECT
public:
    explicit TLogView(QWidget *parent = nullptr);
    TLogModel *Model() const { return FModel; }

    // Header lines small, messages readable.
    static constexpr int kHeadFontSize = 8;
    static constexpr int kMsgFontSize = 12;
    static QFont LineFont(const TrLogLine &ALine, const QFont &ABase);
    void Clear();

    // Writes every line with its time to AsFile, replacing it in one step; on
    // failure the file is left as it was and AsError says why.
    bool SaveLogAs(const QString &AsFile, QString *AsError = nullptr) const;
    // Asks for the file of Save Log As...; an empty answer cancels. The default
    // is a save dialog; tests answer without one.
    std::function<QString(QWidget *parent)> AskSaveFile;

    // The context menu as it would pop up now (the caller owns it).
    QMenu *CreateContextMenu();
    void CopySelection() const;

signals:
    void Cleared();
    // Save Log As... ended: AbOk, the file and, on failure, the reason.
    void logSaved(bool AbOk, const QString &AsFile, const QString &AsError);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void SaveLogAsAsked();
    TLogModel *FModel;
    QAbstractItemDelegate *FDelegate = nullptr;
    int FiLaidOutWidth = -1;
};

// A sink that delivers to a TLogView on its GUI thread. It may be called from
// any thread; the lines of one call stay together and calls keep their order.
// The sink outlives the view safely: lines for a destroyed view are dropped.
class TGuiLogSink : public QObject, public ILogSink {
    Q_OBJECT
public:
    explicit TGuiLogSink(TLogView *view);

    void AddLines(const QList<TrLogLine> &lines) override;
    qint64 LineCount() const override;
    void Clear() override;

private:
    void Drain();

    QPointer<TLogView> FView;
    QMutex FLock;
    std::vector<TrLogLine> FPending;
    bool FDrainPosted = false;
    std::atomic<qint64> FLineCount{0};
};
