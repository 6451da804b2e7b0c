#include "app/uLogView.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QThread>

namespace {

QColor ColorOf(TLogColor c, const QPalette &pal)
{
    switch (c) {
    case TLogColor::Blue: return QColor(Qt::blue);
    case TLogColor::Green: return QColor(0, 128, 0);
    case TLogColor::Red: return QColor(Qt::red);
    case TLogColor::WindowText: break;
    }
    return pal.color(QPalette::WindowText);
}

// Every row has the height of the message font, so the view can use uniform
// item sizes and lay out a quarter of a million rows without measuring them.
class TLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;


    // One size for every row: the height of a bold message line, the width of
    // the longest line so far (estimated from its length, to keep appends cheap).
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QFont f = option.font;
        f.setPointSize(TLogView::kMsgFontSize);
        f.setBold(true);
        const QFontMetrics fm(f);
        const auto *model = static_cast<const TLogModel *>(index.model());
        return QSize(8 + model->MaxChars() * fm.averageCharWidth() * 11 / 10, fm.height() + 2);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const TLogModel *>(index.model());
        const TrLogLine &line = model->Line(index.row());
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        painter->setFont(TLogView::LineFont(line, option.font));
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                              : ColorOf(line.Color, option.palette));
        painter->drawText(option.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                          line.sText);
        painter->restore();
    }
};

} // namespace

TLogModel::TLogModel(QObject *parent) : QAbstractListModel(parent) {}

int TLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FLines.size());
}

QVariant TLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TrLogLine &line = Line(index.row());
    switch (role) {
    case Qt::DisplayRole: return line.sText;
    case Qt::ForegroundRole: return ColorOf(line.Color, QPalette());
    default: return {};
    }
}

void TLogModel::Append(std::vector<TrLogLine> &&lines)
{
    if (lines.empty())
        return;
    const int first = rowCount();
    for (const TrLogLine &l : lines)
        FMaxChars = std::max(FMaxChars, static_cast<int>(l.sText.size()));
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    if (FLines.empty())
        FLines = std::move(lines);
    else
        FLines.insert(FLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    endInsertRows();
}

void TLogModel::Clear()
{
    beginResetModel();
    FLines.clear();
    FLines.shrink_to_fit();
    FMaxChars = 0;
    endResetModel();
}

QString TLogModel::PlainText() const
{
    QString out;
    for (const TrLogLine &l : FLines) {
        out += l.sText;
        out += QLatin1Char('\n');
    }
    return out;
}

QFont TLogView::LineFont(const TrLogLine &ALine, const QFont &ABase)
{
    QFont f = ABase;
    f.setPointSize(ALine.bHead ? kHeadFontSize : kMsgFontSize);
    f.setBold(ALine.bBold);
    return f;
}

TLogView::TLogView(QWidget *parent) : QListView(parent), FModel(new TLogModel(this))
{
    setModel(FModel);
    setItemDelegate(new TLogDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void TLogView::Clear()
{
    FModel->Clear();
    emit Cleared();
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        Clear();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TLogView::CopySelection() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex &i : rows) {
        text += FModel->Line(i.row()).sText;
        text += QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

TGuiLogSink::TGuiLogSink(TLogView *view) : FView(view)
{
    moveToThread(view->thread());
    // Ctrl+Delete empties the view behind the writers' backs: restart the count.
    connect(view, &TLogView::Cleared, this, [this] { FLineCount.store(0, std::memory_order_relaxed); });
}

void TGuiLogSink::AddLines(const QList<TrLogLine> &lines)
{
    QMutexLocker guard(&FLock);
    for (const TrLogLine &l : lines) {
        // A message may hold line ends (raw replies do): one row per text line.
        if (!l.sText.contains(QLatin1Char('\n')) && !l.sText.contains(QLatin1Char('\r'))) {
            FPending.push_back(l);
            continue;
        }
        QString t = l.sText;
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString &part : t.split(QLatin1Char('\n'))) {
            TrLogLine row = l;
            row.sText = part;
            FPending.push_back(std::move(row));
        }
    }
    FLineCount.fetch_add(static_cast<qint64>(lines.size()), std::memory_order_relaxed);
    if (!FDrainPosted) {
        FDrainPosted = true;
        QMetaObject::invokeMethod(this, &TGuiLogSink::Drain, Qt::QueuedConnection);
    }
}

qint64 TGuiLogSink::LineCount() const
{
    return FLineCount.load(std::memory_order_relaxed);
}

void TGuiLogSink::Clear()
{
    {
        QMutexLocker guard(&FLock);
        FPending.clear();
        FLineCount.store(0, std::memory_order_relaxed);
    }
    if (QThread::currentThread() == thread()) {
        if (FView)
            FView->Clear();
    } else {
        QMetaObject::invokeMethod(this, [this] { if (FView) FView->Clear(); }, Qt::QueuedConnection);
    }
}

void TGuiLogSink::Drain()
{
    std::vector<TrLogLine> batch;
    {
        QMutexLocker guard(&FLock);
        batch.swap(FPending);
        FDrainPosted = false;
    }
    if (!FView || batch.empty())
        return;
    FView->Model()->Append(std::move(batch));
    FView->scrollToBottom();
}
