/*
 * Builds the log group box: a vertical splitter with the TLogView above a pane that holds the send
 * box and the Send and Clear buttons. The Send button never sends by itself. Its click and
 * Ctrl+Enter both trigger the send action passed in, and SendText gives the box's text with CR
 * line ends. Clear empties the box and the log view together.
 */
#include "app/uLogArea.h"
#include "app/uTrText.h"

#include "app/uLogView.h"
#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

TLogArea::TLogArea(QAction *ASendAction, QWidget *AParent)
    : QGroupBox(AParent), sendAction(ASendAction)
{
    TrText(this, "resCptLog", "title");
    setObjectName(QStringLiteral("cxGroupBoxLog"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("SplitterLog"));
    logView = new TLogView;
    logView->setObjectName(QStringLiteral("cxRichEditLog"));
    logView->setFrameShape(QFrame::NoFrame);

    auto *sendPane = new QWidget;
    auto *sendLay = new QVBoxLayout(sendPane);
    sendLay->setContentsMargins(0, 0, 0, 0);
    sendBox = new QPlainTextEdit;
    sendBox->setObjectName(QStringLiteral("cxRichEditSend"));
    sendBox->setPlaceholderText(QStringLiteral("AT+VER"));
    // With the filter installed, eventFilter sees Ctrl+Enter before the editor can insert a line
    // break.
    sendBox->installEventFilter(this);
    // The signal fires on every change, whether typed or set by code, and always carries the box's
    // whole text.
    connect(sendBox, &QPlainTextEdit::textChanged, this, [this] { emit sendTextChanged(sendBox->toPlainText()); });
    sendLay->addWidget(sendBox);
    auto *buttons = new QHBoxLayout;
    sendButton = new QPushButton;
    TrText(sendButton, "resCptActionSend");
    sendButton->setObjectName(QStringLiteral("cxButton9"));
    sendButton->installEventFilter(this);
    // The click triggers the action rather than a slot, so the button, Ctrl+Enter and any other
    // trigger all run the same handler.
    connect(sendButton, &QPushButton::clicked, sendAction, &QAction::trigger);
    clearButton = new QPushButton;
    TrText(clearButton, "resCptClear");
    clearButton->setObjectName(QStringLiteral("cxButton10"));
    connect(clearButton, &QPushButton::clicked, this, &TLogArea::ClearAll);
    buttons->addStretch(1);
    buttons->addWidget(sendButton);
    buttons->addWidget(clearButton);
    sendLay->addLayout(buttons);

    splitter->addWidget(logView);
    splitter->addWidget(sendPane);
    // Stretch factors 4:1 give the log four parts of extra height for each part the send pane
    // gets; for example, 100 px more becomes 80 px and 20 px.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    lay->addWidget(splitter);
}

QString TLogArea::SendText() const
{
    // toPlainText returns a copy, so the box itself is untouched; for example, "AT+VER\nAT+MAC"
    // becomes "AT+VER\rAT+MAC".
    return sendBox->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

void TLogArea::ClearAll()
{
    sendBox->clear();
    logView->Clear();
}

bool TLogArea::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Ctrl+Enter sends, only while the send box or the send button has the focus.
    if ((AWatched == sendBox || AWatched == sendButton) && AEvent->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(AEvent);
        // Return and keypad Enter both count; plain Enter falls through, so the box still starts a
        // new line.
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && (ke->modifiers() & Qt::ControlModifier)) {
            sendAction->trigger();
            // Returning true consumes the key, so no line break lands in the box and the focused
            // button does not also act on it.
            return true;
        }
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}
