/*
 * Shows log lines in a list view. TLogModel stores each line with its arrival time, plus per-row
 * caches of text advance and row height. TLogDelegate sizes and paints rows, wrapping lines wider
 * than the view. TLogView adds copy, save, clear and a context menu. TGuiLogSink lets any thread
 * hand over lines: AddLines queues them under a lock and posts a single Drain to the view's
 * thread, which appends the batch to the model in one insert and scrolls to the bottom. LogToneOf
 * picks colours and turns error replies into an orange error tone.
 */
#include "app/uLogView.h"

#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QThread>

#include <array>

namespace {

// Padding on each side of the text; sizing subtracts twice this from the viewport width, and
// painting shifts the text right by it.
constexpr int kTextMargin = 4;

// Lays the line out at most AiWidth wide: at word boundaries where it can,
// anywhere in a word that is wider than the view.
void LayoutLine(QTextLayout &ALayout, int AiWidth, const QFontMetrics &AFm)
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ALayout.setTextOption(opt);
    ALayout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine l = ALayout.createLine();
        if (!l.isValid())
            break;
        // A width of 0 or less is raised to 1 px, so the layout always gets a positive width.
        l.setLineWidth(std::max(1, AiWidth));
        l.setPosition(QPointF(0, y));
        // Each line steps down by at least the font's line height, so short lines keep a full
        // line's height.
        y += std::max<qreal>(l.height(), AFm.height());
    }
    ALayout.endLayout();
}

// A line that fits the view is one text line high, a longer one as high as
// its wrapped lines; widths and line heights come from caches, so laying out
// every row again is cheap.
class TLogDelegate : public QStyledItemDelegate {
public:
    explicit TLogDelegate(QAbstractItemView *AView) : QStyledItemDelegate(AView), FView(AView) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view's width, not the option's: rows follow the view when it resizes.
        const int width = FView->viewport()->width();
        const auto *model = static_cast<const TLogModel *>(index.model());
        const TrLogLine &line = model->Line(index.row());
        // Before the viewport has a width, avail is 0 and all measuring below is skipped, so the
        // row gets the one-line height.
        const int avail = width > 0 ? width - 2 * kTextMargin : 0;
        // The cache answers only for the width the heights were stored at; any other width counts
        // as a miss.
        if (const int h = model->CachedHeight(index.row(), width); h >= 0)
            return QSize(width, h);
        const TKind &kind = KindOf(line, option.font);
        // The 2 extra pixels are 1 above the text, matching paint's top + 1 offset, and 1 below
        // it.
        int height = kind.iHeight + 2;
        // Most lines are short ASCII: no glyph is wider than the widest ASCII
        // one, so such a line surely fits without measuring it.
        const bool surelyFits =
            avail > 0 && static_cast<qint64>(line.sText.size()) * kind.iMaxAscii <= avail && IsAscii(line.sText);
        // The advance is rounded to whole pixels, the layout that paints is
        // not: a line whose rounded advance is just the width may still wrap.
        if (!surelyFits && avail > 0 && model->Advance(index.row(), kind.Font) >= avail) {
            QTextLayout layout(line.sText, kind.Font);
            LayoutLine(layout, avail, QFontMetrics(kind.Font));
            // The height is the sum of the wrapped lines' steps; three lines of 16 px give 48 + 2
            // = 50.
            height = qCeil(layout.boundingRect().height()) + 2;
        }
        // Storing at a width other than the cached one first wipes every cached height (see
        // SetCachedHeight).
        model->SetCachedHeight(index.row(), width, height);
        return QSize(width, height);
    }

    // Resetting each entry clears bValid, so the next KindOf measures again with the current font.
    void ForgetHeights() { FKinds.fill(TKind()); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const TLogModel *>(index.model());
        const TrLogLine &line = model->Line(index.row());
        painter->save();
        // Only selected rows get a fill; other backgrounds are left to the view.
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        const QFont f = TLogView::LineFont(line, option.font);
        painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                              : LogToneColor(LogToneOf(line), option.palette));
        QTextLayout layout(line.sText, f);
        // Painting wraps at the same width sizeHint used, viewport minus both margins, so the
        // drawn lines fill exactly the height computed there.
        LayoutLine(layout, FView->viewport()->width() - 2 * kTextMargin, QFontMetrics(f));
        layout.draw(painter, QPointF(option.rect.left() + kTextMargin, option.rect.top() + 1));
        painter->restore();
    }

private:
    // What sizing needs of one kind of row (header or message, bold or not),
    // measured once per font.
    struct TKind {
        bool bValid = false;
        QFont Font;
        int iHeight = 0;
        int iMaxAscii = 0; // the widest printable ASCII glyph
    };
    const TKind &KindOf(const TrLogLine &ALine, const QFont &ABase) const
    {
        // The slot is head * 2 + bold: a plain message uses 0 and a bold header uses 3.
        TKind &k = FKinds[(ALine.bHead ? 2 : 0) + (ALine.bBold ? 1 : 0)];
        if (!k.bValid) {
            k.Font = TLogView::LineFont(ALine, ABase);
            const QFontMetrics fm(k.Font);
            k.iHeight = fm.height();
            // Starting at 1 keeps the width bound positive; with 0, the test in sizeHint would
            // pass every ASCII line without measuring it.
            k.iMaxAscii = 1;
            // Codes 32 to 126 are exactly the printable range IsAscii accepts, so the bound covers
            // every character such a line can hold.
            for (char16_t c = 32; c < 127; ++c)
                k.iMaxAscii = std::max(k.iMaxAscii, fm.horizontalAdvance(QChar(c)));
            k.bValid = true;
        }
        return k;
    }
    static bool IsAscii(const QString &AsText)
    {
        // Control characters, tab among them, and anything beyond 126 fail the test, so such lines
        // are always measured.
        for (QChar c : AsText)
            if (c.unicode() < 32 || c.unicode() > 126)
                return false;
        return true;
    }

    QAbstractItemView *FView;
    // This is mutable because the const sizeHint fills it lazily.
    mutable std::array<TKind, 4> FKinds;
};

// Words that mark a line as a failure whatever colour its writer gave it.
bool SaysFailure(const QString &AsText)
{
    // The words match as case-insensitive substrings, so "Errors" or "RxTimeout" also count.
    static const char *const kWords[] = {"fail", "timed out", "timeout", "error"};
    for (const char *w : kWords)
        if (AsText.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

TLogTone LogToneOf(const TrLogLine &ALine)
{
    // Header lines keep their given colour; only other lines are checked for failures.
    if (!ALine.bHead) {
        // An error reply arrives as received data; it must not look like "+OK".
        if (ALine.sText.contains(QLatin1String("+ERR"), Qt::CaseInsensitive))
            return TLogTone::Error;
        // Only green lines are checked for failure words; for example, a green "Set failed"
        // becomes Error, while a red or blue line saying "error" keeps its colour.
        if (ALine.Color == TLogColor::Green && SaysFailure(ALine.sText))
            return TLogTone::Error;
    }
    switch (ALine.Color) {
    case TLogColor::Blue: return TLogTone::Blue;
    case TLogColor::Green: return TLogTone::Green;
    case TLogColor::Red: return TLogTone::Red;
    case TLogColor::WindowText: break;
    }
    // WindowText falls through to the palette's text colour.
    return TLogTone::WindowText;
}

QColor LogToneColor(TLogTone ATone, const QPalette &APalette)
{
    switch (ATone) {
    case TLogTone::Blue: return QColor(Qt::blue);
    case TLogTone::Green: return QColor(0, 128, 0);
    case TLogTone::Red: return QColor(Qt::red);
    case TLogTone::Error: return QColor(200, 90, 0); // dark orange: an answer, but a refusal
    case TLogTone::WindowText: break;
    }
    return APalette.color(QPalette::WindowText);
}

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
    // Here the text colour comes from a default-constructed palette, while the delegate paints
    // with the view option's palette.
    case Qt::ForegroundRole: return LogToneColor(LogToneOf(line), QPalette());
    default: return {};
    }
}

void TLogModel::Append(std::vector<TrLogLine> &&lines)
{
    if (lines.empty())
        return;
    // For example, with 10 rows and 3 new lines, rows 10 to 12 are inserted.
    const int first = rowCount();
    // One timestamp serves the whole batch, so lines drained together share a time.
    const qint64 now = Now().toMSecsSinceEpoch();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    // The three caches grow in step with FLines, so every row index is valid in each; -1 marks a
    // value not yet measured.
    FTimes.insert(FTimes.end(), lines.size(), now);
    FAdvance.insert(FAdvance.end(), lines.size(), -1);
    FHeight.insert(FHeight.end(), lines.size(), -1);
    // An empty log simply takes over the incoming vector instead of moving its elements one by
    // one.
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
    // shrink_to_fit hands back the memory a long log held, not just its contents.
    FLines.shrink_to_fit();
    FTimes.clear();
    FTimes.shrink_to_fit();
    FAdvance.clear();
    FAdvance.shrink_to_fit();
    FHeight.clear();
    FHeight.shrink_to_fit();
    endResetModel();
}

int TLogModel::Advance(int row, const QFont &AFont) const
{
    int &a = FAdvance[static_cast<size_t>(row)];
    // The advance is measured on first request and then reused until ForgetWidths.
    if (a < 0)
        a = QFontMetrics(AFont).horizontalAdvance(Line(row).sText);
    return a;
}

int TLogModel::CachedHeight(int row, int width) const
{
    // Heights are valid for the single width FiHeightWidth; at any other width every row reads as
    // a miss.
    return width == FiHeightWidth ? FHeight[static_cast<size_t>(row)] : -1;
}

void TLogModel::SetCachedHeight(int row, int width, int height) const
{
    // For example, with heights cached at 600 and the view now 580, the first store clears all of
    // them, and rows refill as they are sized.
    if (width != FiHeightWidth) {
        std::fill(FHeight.begin(), FHeight.end(), -1);
        FiHeightWidth = width;
    }
    FHeight[static_cast<size_t>(row)] = height;
}

void TLogModel::ForgetWidths() const
{
    std::fill(FAdvance.begin(), FAdvance.end(), -1);
    // Clearing the heights too means the next sizeHint measures again even though FiHeightWidth is
    // unchanged.
    std::fill(FHeight.begin(), FHeight.end(), -1);
}

QDateTime TLogModel::Time(int row) const
{
    return QDateTime::fromMSecsSinceEpoch(FTimes[static_cast<size_t>(row)]);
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

QString TLogModel::TimedText() const
{
    QString out;
    for (int i = 0; i < rowCount(); ++i) {
        // The time is local, with milliseconds; one line per row, text after a space.
        out += Time(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        out += QLatin1Char(' ');
        out += Line(i).sText;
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
    FDelegate = new TLogDelegate(this);
    setItemDelegate(FDelegate);
    // Rows differ in height once they wrap.
    setUniformItemSizes(false);
    // Rows are laid out again when the view resizes.
    setResizeMode(QListView::Adjust);
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    // Rows differ in height, so scrolling goes by pixel rather than by item.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // SaveLogAsAsked calls through this member, and an empty path from it means the user
    // cancelled.
    AskSaveFile = [](QWidget *p) {
        return QFileDialog::getSaveFileName(p, GetResStr(u"resSaveLogAs"), QStringLiteral("mirdo-log.txt"),
                                            QStringLiteral("Text (*.txt);;All files (*)"));
    };
}

void TLogView::Clear()
{
    FModel->Clear();
    // Cleared is emitted after the model is empty; TGuiLogSink resets its line count on it.
    emit Cleared();
}

void TLogView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // Wrapped rows change height with the width: lay the rows out again.
    if (viewport()->width() != FiLaidOutWidth) {
        FiLaidOutWidth = viewport()->width();
        // A delayed layout lets several resizes in a row cost a single relayout.
        scheduleDelayedItemsLayout();
    }
}

void TLogView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    // New fonts: every measured width and height is stale.
    if (event->type() == QEvent::FontChange) {
        FModel->ForgetWidths();
        // The cast holds because the constructor installed a TLogDelegate as FDelegate.
        static_cast<TLogDelegate *>(FDelegate)->ForgetHeights();
        scheduleDelayedItemsLayout();
    }
}

void TLogView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl is tested with a mask, so Ctrl+Shift+Delete clears as well.
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        Clear();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Selected rows are copied here rather than left to the base view, which would copy only
        // the current item.
        CopySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QMenu *TLogView::CreateContextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LogContextMenu"));
    QAction *copy = menu->addAction(GetResStr(u"resCopy"), this, &TLogView::CopySelection);
    copy->setObjectName(QStringLiteral("LogCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // Copy needs a selection; the other entries need at least one row.
    copy->setEnabled(selectionModel()->hasSelection());
    QAction *all = menu->addAction(GetResStr(u"resSelectAll"), this, &QAbstractItemView::selectAll);
    all->setObjectName(QStringLiteral("LogSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction *save = menu->addAction(GetResStr(u"resSaveLogAs"), this, &TLogView::SaveLogAsAsked);
    save->setObjectName(QStringLiteral("LogSaveAs"));
    menu->addSeparator();
    QAction *clear = menu->addAction(GetResStr(u"resCptClear"), this, &TLogView::Clear);
    clear->setObjectName(QStringLiteral("LogClear"));
    clear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    for (QAction *a : {all, save, clear})
        a->setEnabled(FModel->rowCount() > 0);
    return menu;
}

void TLogView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateContextMenu();
    // A fresh menu is built for each opening and deleted when it closes; popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TLogView::CopySelection() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    // selectedRows comes in selection order, so sorting by row keeps the copied text in log order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex &i : rows) {
        text += FModel->Line(i.row()).sText;
        text += QLatin1Char('\n');
    }
    // Every row ends with "\n"; an empty selection puts an empty string on the clipboard.
    QApplication::clipboard()->setText(text);
}

bool TLogView::SaveLogAs(const QString &AsFile, QString *AsError) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file unchanged.
    QSaveFile file(AsFile);
    const QByteArray bytes = FModel->TimedText().toUtf8();
    // Text mode writes platform line ends, and a short write counts as a failure.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!ok && AsError)
        *AsError = file.errorString();
    return ok;
}

void TLogView::SaveLogAsAsked()
{
    // With no asker, or when the asker returns an empty path, nothing is saved and no signal is
    // sent.
    const QString path = AskSaveFile ? AskSaveFile(this) : QString();
    if (path.isEmpty())
        return;
    QString why;
    const bool ok = SaveLogAs(path, &why);
    emit logSaved(ok, path, why);
}

TGuiLogSink::TGuiLogSink(TLogView *view) : FView(view)
{
    // Moving the sink to the view's thread makes the queued Drain run there, where the model and
    // view may be touched.
    moveToThread(view->thread());
    // Ctrl+Delete empties the view behind the writers' backs: restart the count.
    connect(view, &TLogView::Cleared, this, [this] { FLineCount.store(0, std::memory_order_relaxed); });
}

void TGuiLogSink::AddLines(const QList<TrLogLine> &lines)
{
    // The lock guards FPending and FDrainPosted, which writer threads and Drain share.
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
        // For example, "a\r\nb\rc" becomes "a\nb\nc" and then three rows, each keeping the
        // message's colour and flags; a trailing line end gives an empty last row.
        for (const QString &part : t.split(QLatin1Char('\n'))) {
            TrLogLine row = l;
            row.sText = part;
            FPending.push_back(std::move(row));
        }
    }
    // The count is of messages passed in, not of rows after splitting: "x\ny" adds 1 here but 2
    // rows.
    FLineCount.fetch_add(static_cast<qint64>(lines.size()), std::memory_order_relaxed);
    // At most one Drain is queued at a time; AddLines calls made before it runs only add to
    // FPending.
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
        // A Drain already posted then finds an empty batch and returns, and since FDrainPosted
        // stays set until then, no second Drain is queued.
        FPending.clear();
        FLineCount.store(0, std::memory_order_relaxed);
    }
    // The view is cleared only on its own thread; from any other thread the clear is queued there.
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
        // The swap takes everything pending in one locked step, and resetting the flag under the
        // same lock means an AddLines after this point posts a new Drain.
        batch.swap(FPending);
        FDrainPosted = false;
    }
    // An empty batch, as after Clear, returns without touching the view.
    if (!FView || batch.empty())
        return;
    FView->Model()->Append(std::move(batch));
    // The view scrolls to the newest line after every batch.
    FView->scrollToBottom();
}
