/*
 * Builds a property inspector for a target widget tree: a searchable list of the object names
 * under the target, a table of the selected object's Qt properties that can be edited in place, a
 * short-lived outline drawn on screen around a selected widget, and a button that writes a
 * diagnostics report. FormShow refills the list on each show. A click on a name, or Enter in the
 * search box, runs InspectSelected, which looks the name up again, fills the table through Inspect
 * and outlines widgets. Inspect sets the filling flag so that its own item writes are ignored by
 * PropertyEdited. PropertyEdited parses an edit with ParseValue, writes it, and shows the value
 * read back.
 */
#include "app/uFrmView.h"

#include "support/uDiagReport.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPushButton>
#include <QRegion>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Starting size of the window; the list pane starts at kListWidth and the table gets the rest, 479
// - 231 = 248 pixels.
constexpr int kWidth = 479;
constexpr int kHeight = 525;
constexpr int kListWidth = 231; // 48 % of the window
// The name and value widths are set once; the type column stretches as the last section.
constexpr int kNameColumnWidth = 134;
// The value beside the name, where a narrow pane still shows it; the type last.
enum { colName, colValue, colType };
constexpr int kValueColumnWidth = 160;

// Upper case of the ASCII letters only, as the search compares names.
QString AsciiUpper(const QString &s)
{
    // Letters outside a–z are left unchanged, so the match ignores case only for ASCII, e.g.
    // "btnSave" and "BTNSAVE" both become "BTNSAVE".
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

// Types the value column edits as text; others are shown read-only.
bool EditableType(const QMetaProperty &p)
{
    // Enums and flags count as editable, because ParseValue accepts either key names or numbers
    // for them.
    if (p.isEnumType())
        return true;
    // Any other type, QRect or QColor for example, stays read-only even when the property is
    // writable.
    switch (p.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString ValueText(const QMetaProperty &p, const QVariant &v)
{
    // An enum shows its key and a flag set shows its keys from valueToKeys; a value with no key
    // shows as its number, e.g. an enum value 7 with no key displays "7".
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        const int i = v.toInt();
        const QByteArray keys = e.isFlag() ? e.valueToKeys(i) : QByteArray(e.valueToKey(i));
        return keys.isEmpty() ? QString::number(i) : QString::fromLatin1(keys);
    }
    // An empty result is accepted only for a real string, so a type that converts to an empty
    // string falls through to the geometry forms and the debug form below.
    if (v.canConvert<QString>()) {
        const QString s = v.toString();
        if (!s.isEmpty() || v.metaType().id() == QMetaType::QString)
            return s;
    }
    // Geometry in the short forms a person reads: "x,y wxh".
    switch (v.metaType().id()) {
    // e.g. a rectangle at 10,20, 300 wide and 40 high, shows as "10,20 300x40".
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize:
        return QStringLiteral("%1x%2").arg(v.toSize().width()).arg(v.toSize().height());
    case QMetaType::QPoint:
        return QStringLiteral("%1,%2").arg(v.toPoint().x()).arg(v.toPoint().y());
    default:
        break;
    }
    // Anything else as Qt's debug output shows it, without the QVariant wrapper.
    QString s;
    // QDebug writes into s without extra spaces or quotes. The "QVariant(type, " prefix and the
    // closing parenthesis are cut off only when both are present.
    QDebug(&s).nospace().noquote() << v;
    const QString wrap = QStringLiteral("QVariant(%1, ").arg(QString::fromLatin1(v.typeName()));
    if (s.startsWith(wrap) && s.endsWith(QLatin1Char(')')))
        s = s.mid(wrap.size(), s.size() - wrap.size() - 1);
    return s;
}

// Turns the typed text into the property's value; false when it is none.
bool ParseValue(const QMetaProperty &p, const QString &text, QVariant &out)
{
    // The text is tried first as a key (keys joined by "|" for flags) and then as an integer. out
    // is set even when both fail, but false is returned.
    if (p.isEnumType()) {
        const QMetaEnum e = p.enumerator();
        bool ok = false;
        const QByteArray key = text.trimmed().toLatin1();
        int i = e.isFlag() ? e.keysToValue(key.constData(), &ok) : e.keyToValue(key.constData(), &ok);
        if (!ok)
            i = text.trimmed().toInt(&ok);
        out = QVariant(i);
        return ok;
    }
    // Accepts only true, false, 1 or 0, after trimming and ignoring case; any other text is
    // refused instead of being converted.
    if (p.metaType().id() == QMetaType::Bool) {
        const QString t = text.trimmed().toLower();
        if (t != QLatin1String("true") && t != QLatin1String("false") && t != QLatin1String("1") && t != QLatin1String("0"))
            return false;
        out = QVariant(t == QLatin1String("true") || t == QLatin1String("1"));
        return true;
    }
    // Strings keep the text untrimmed; other types go through QVariant::convert to the property's
    // type, and a failed conversion gives false.
    out = QVariant(text);
    if (p.metaType().id() == QMetaType::QString)
        return true;
    return out.convert(p.metaType());
}

} // namespace

// Created without a parent, so it is a top-level window of its own; the inspected tree is reached
// only through target.
TfrmView::TfrmView(QWidget *ATarget) : QWidget(nullptr), target(ATarget)
{
    setObjectName(QStringLiteral("frmView"));
    setWindowTitle(QStringLiteral("属性"));
    resize(kWidth, kHeight);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("RzSplitter1"));
    auto *left = new QWidget;
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->setSpacing(2);
    searchEdit = new QLineEdit;
    searchEdit->setObjectName(QStringLiteral("cxTextEdit1"));
    searchEdit->setPlaceholderText(QStringLiteral("Find name ..."));
    // The filter catches Return and Enter in the search box for SearchNext.
    searchEdit->installEventFilter(this);
    componentList = new QListWidget;
    componentList->setObjectName(QStringLiteral("cxListBoxComponents"));
    leftLay->addWidget(searchEdit);
    leftLay->addWidget(componentList);

    propertyTable = new QTableWidget(0, 3);
    propertyTable->setObjectName(QStringLiteral("Inspector"));
    propertyTable->setHorizontalHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value"), QStringLiteral("Type")});
    propertyTable->verticalHeader()->hide();
    propertyTable->horizontalHeader()->setStretchLastSection(true);
    propertyTable->setColumnWidth(colName, kNameColumnWidth);
    propertyTable->setColumnWidth(colValue, kValueColumnWidth);
    // Row height follows the font: its line height plus 6 pixels.
    propertyTable->verticalHeader()->setDefaultSectionSize(propertyTable->fontMetrics().height() + 6);
    propertyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    propertyTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected value start an edit at once; items without
    // ItemIsEditable cannot be edited, whatever the trigger.
    propertyTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);

    splitter->addWidget(left);
    splitter->addWidget(propertyTable);
    // Neither pane can be collapsed to zero width by dragging the splitter.
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({kListWidth, kWidth - kListWidth});

    saveDiagButton = new QPushButton(QStringLiteral("Save diagnostics…"));
    saveDiagButton->setObjectName(QStringLiteral("btnSaveDiag"));
    saveDiagButton->setToolTip(QStringLiteral("Versions, addresses, port owners, firewall, the last %1 log lines and "
                                              "Cfg.ini in one file for a support request")
                                   .arg(kDiagLogLines));
    statusLabel = new QLabel;
    statusLabel->setObjectName(QStringLiteral("lblDiagStatus"));
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(saveDiagButton);
    bottom->addWidget(statusLabel, 1);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->addWidget(splitter, 1);
    lay->addLayout(bottom);

    // The outline: a frame window of its own above everything, which takes no
    // input and no focus; only its 4-pixel border is part of the window.
    outlineFrame = new QWidget(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                         | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    outlineFrame->setObjectName(QStringLiteral("outlineFrame"));
    outlineFrame->setAttribute(Qt::WA_ShowWithoutActivating);
    outlineFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame paints its whole area black; the mask set in Outline leaves only the border
    // visible.
    outlineFrame->setAutoFillBackground(true);
    QPalette pal = outlineFrame->palette();
    pal.setColor(QPalette::Window, Qt::black);
    outlineFrame->setPalette(pal);
    // The outline hides itself kOutlineMs after the last Outline call, because start() restarts
    // the single-shot timer.
    outlineTimer = new QTimer(this);
    outlineTimer->setSingleShot(true);
    outlineTimer->setInterval(kOutlineMs);
    connect(outlineTimer, &QTimer::timeout, outlineFrame, &QWidget::hide);

    connect(searchEdit, &QLineEdit::textChanged, this, &TfrmView::SearchChanged);
    // Inspection follows a click, not a change of selection, so a row picked by typing in the
    // search box is inspected only after Enter.
    connect(componentList, &QListWidget::itemClicked, this, &TfrmView::InspectSelected);
    // itemChanged also fires for the table's own setItem and setText calls, which is why Inspect
    // and PropertyEdited set filling around them.
    connect(propertyTable, &QTableWidget::itemChanged, this, &TfrmView::PropertyEdited);
    connect(saveDiagButton, &QPushButton::clicked, this, &TfrmView::SaveDiagnostics);
}

TfrmView::~TfrmView() = default;

QStringList TfrmView::Names() const
{
    QStringList out;
    for (int i = 0; i < componentList->count(); ++i)
        out << componentList->item(i)->text();
    return out;
}

QString TfrmView::SelectedName() const
{
    const auto sel = componentList->selectedItems();
    return sel.isEmpty() ? QString() : sel.first()->text();
}

bool TfrmView::OutlineShown() const
{
    return outlineFrame->isVisible();
}

void TfrmView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The list is rebuilt on every show, so objects created or renamed while the window was hidden
    // appear the next time it opens.
    FormShow();
}

bool TfrmView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == searchEdit && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchNext();
            // The key is consumed, so the line edit never handles Return or Enter itself.
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// The window's own name first, then every named object under it, parents
// before children, siblings in the order they were made. Qt's private helper
// objects ("qt_...") are no part of the window the technician sees.
void TfrmView::FormShow()
{
    // The selected name is kept before the list is cleared and selected again if it still exists;
    // with duplicate names the first one is selected.
    const QString keep = SelectedName();
    componentList->clear();
    if (!target)
        return;
    // The target's own name is listed even when it is empty. Unnamed children are skipped but
    // still walked, so their named descendants appear.
    QStringList names{target->objectName()};
    // walk is a std::function so that the lambda can call itself; it captures names and itself by
    // reference.
    std::function<void(const QObject *)> walk = [&](const QObject *o) {
        for (const QObject *c : o->children()) {
            const QString n = c->objectName();
            if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_")))
                names << n;
            walk(c);
        }
    };
    walk(target);
    componentList->addItems(names);
    if (!keep.isEmpty()) {
        const auto found = componentList->findItems(keep, Qt::MatchExactly);
        if (!found.isEmpty())
            componentList->setCurrentItem(found.first());
    }
}

void TfrmView::SearchChanged(const QString &AsText)
{
    // Typing searches from the top and only moves the current row; the table changes only on a
    // click or on Enter.
    if (AsText.isEmpty() || componentList->count() == 0)
        return;
    componentList->clearSelection();
    const QString want = AsciiUpper(AsText);
    for (int i = 0; i < componentList->count(); ++i) {
        if (AsciiUpper(componentList->item(i)->text()).contains(want)) {
            componentList->setCurrentRow(i);
            return;
        }
    }
}

void TfrmView::SearchNext()
{
    const QString text = searchEdit->text();
    if (text.isEmpty() || componentList->count() == 0)
        return;
    const auto sel = componentList->selectedItems();
    // The search starts after the selected row, or at row 0 with nothing selected, e.g. with row 3
    // selected and matches at rows 1 and 5, Enter goes to 5, and Enter again finds nothing.
    const int from = sel.isEmpty() ? 0 : componentList->row(sel.first()) + 1;
    const QString want = AsciiUpper(text);
    // To the last entry, without wrapping: at the last match Enter does nothing.
    for (int i = from; i < componentList->count(); ++i) {
        if (AsciiUpper(componentList->item(i)->text()).contains(want)) {
            componentList->setCurrentRow(i);
            InspectSelected();
            return;
        }
    }
}

QObject *TfrmView::FindByName(const QString &AsName) const
{
    if (!target)
        return nullptr;
    // The target is matched by its own name first. Otherwise findChild searches recursively and
    // returns the first object with that name, so a duplicated name always resolves to the same
    // object.
    if (AsName == target->objectName())
        return target;
    return target->findChild<QObject *>(AsName);
}

void TfrmView::InspectSelected()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    // A name that no longer names an object (freed since the list was filled) is ignored.
    QObject *o = FindByName(name);
    if (!o)
        return;
    Inspect(o);
    // Only widgets can be outlined; other objects just fill the table.
    if (o->isWidgetType())
        Outline(static_cast<QWidget *>(o));
}

void TfrmView::Inspect(QObject *AObject)
{
    // inspected is the object PropertyEdited writes to. filling stays set while the table is
    // refilled, so the itemChanged signals raised by setItem are ignored.
    inspected = AObject;
    filling = true;
    // Clearing to zero rows drops the previous object's items before the table is sized for this
    // object.
    propertyTable->setRowCount(0);
    const QMetaObject *mo = AObject->metaObject();
    // Row i holds property i of the meta-object, inherited ones included; PropertyEdited relies on
    // this and finds a property by its row.
    propertyTable->setRowCount(mo->propertyCount());
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        auto *name = new QTableWidgetItem(QString::fromLatin1(p.name()));
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto *type = new QTableWidgetItem(QString::fromLatin1(p.typeName()));
        name->setToolTip(type->text());
        type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        auto *value = new QTableWidgetItem(ValueText(p, p.read(AObject)));
        // A value can be edited only when the property is writable and ParseValue handles its
        // type; other values are greyed with the disabled text colour.
        const bool editable = p.isWritable() && EditableType(p);
        value->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (!editable)
            value->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
        propertyTable->setItem(i, colName, name);
        propertyTable->setItem(i, colType, type);
        propertyTable->setItem(i, colValue, value);
    }
    filling = false;
}

void TfrmView::PropertyEdited(QTableWidgetItem *AItem)
{
    // Changes made while filling, and changes outside the value column, are ignored.
    if (filling || !AItem || AItem->column() != colValue)
        return;
    QObject *o = inspected;
    if (!o) {
        statusLabel->setText(QStringLiteral("The object is gone."));
        return;
    }
    const QMetaObject *mo = o->metaObject();
    const int row = AItem->row();
    // Rows are mapped to the inspected object's current meta-object by index; a row beyond its
    // property count is ignored.
    if (row < 0 || row >= mo->propertyCount())
        return;
    const QMetaProperty p = mo->property(row);
    QVariant v;
    // The write is tried only when parsing succeeded. On either failure the status names the
    // property, the typed text and the type; on success it is cleared.
    const bool ok = ParseValue(p, AItem->text(), v) && p.write(o, v);
    statusLabel->setText(ok ? QString()
                            : QStringLiteral("%1: \"%2\" is no %3").arg(QString::fromLatin1(p.name()), AItem->text(),
                                                                        QString::fromLatin1(p.typeName())));
    // Show what the object holds now (a refused or adjusted value included).
    filling = true;
    AItem->setText(ValueText(p, p.read(o)));
    filling = false;
}

void TfrmView::Outline(QWidget *AWidget)
{
    // Hidden widgets get no outline. A window uses its frame geometry; any other widget uses its
    // own rectangle mapped to global coordinates.
    if (!AWidget->isVisible())
        return;
    const QRect r = AWidget->isWindow() ? AWidget->frameGeometry()
                                        : QRect(AWidget->mapToGlobal(QPoint(0, 0)), AWidget->size());
    // A rectangle no more than two pen widths across would leave no inside, so it is skipped, e.g.
    // with a 4-pixel pen a widget 8 pixels wide gets no outline.
    if (r.width() <= 2 * kOutlinePen || r.height() <= 2 * kOutlinePen)
        return;
    outlineFrame->setGeometry(r);
    const QRect local(QPoint(0, 0), r.size());
    // The mask is the whole rectangle minus a copy inset by the pen width, so only a border of
    // that width is drawn.
    outlineFrame->setMask(QRegion(local).subtracted(QRegion(local.adjusted(kOutlinePen, kOutlinePen, -kOutlinePen,
                                                                          -kOutlinePen))));
    outlineFrame->show();
    outlineFrame->raise();
    // Restarting the timer on each call keeps the newest outline up for the full interval.
    outlineTimer->start();
}

void TfrmView::SaveDiagnostics()
{
    // The suggested file is in the home directory, named with the local time to the second.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("mirdo-diag-%1.txt").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // AskSaveFile and DiagText, when set, replace the file dialog and the report builder. An empty
    // file name means cancelled: nothing is written and nothing is emitted.
    const QString file = AskSaveFile ? AskSaveFile(this)
                                     : QFileDialog::getSaveFileName(this, QStringLiteral("Save diagnostics"), suggested,
                                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
    if (file.isEmpty())
        return;
    const QString text = DiagText ? DiagText() : BuildDiagReport(DefaultDiagInputs());
    QString why;
    const bool ok = SaveDiagReport(file, text, &why);
    statusLabel->setText(ok ? QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(file))
                            : QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(file), why));
    // Emitted after both success and failure, carrying the outcome, the file and the reason.
    emit diagSaved(ok, file, why);
}
