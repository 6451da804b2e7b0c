#pragma once
// The main log view: a list of coloured lines fed by log writers from any
// thread. Writers hand finished lines to TGuiLogSink, which batches them and
// appends each batch to the model on the GUI thread in one go, so the view
// stays responsive under heavy traffic. Ctrl+Delete empties the view.

#include "support/uRichEditCtrl.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMutex>
#include <QPointer>
#include <atomic>
#include <memory>
#include <vector>

class TLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TLogModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void Append(std::vector<TrLogLine> &&lines);
    void Clear();
    const TrLogLine &Line(int row) const { return FLines[static_cast<size_t>(row)]; }
    // Length of the longest line, in characters (sizes the horizontal scroll range).
    int MaxChars() const { return FMaxChars; }
    // All lines as plain text, one per line (for copying and for tests).
    QString PlainText() const;

private:
    std::vector<TrLogLine> FLines;
    int FMaxChars = 0;
};

class TLogView : public QListView {
    Q_OBJECT
public:
    explicit TLogView(QWidget *parent = nullptr);
    TLogModel *Model() const { return FModel; }

    // Header lines small, messages readable; every row is as tall as a bold
    // message line.
    static constexpr int kHeadFontSize = 8;
    static constexpr int kMsgFontSize = 12;
    static QFont LineFont(const TrLogLine &ALine, const QFont &ABase);
    void Clear();

signals:
    void Cleared();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void CopySelection() const;
    TLogModel *FModel;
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
