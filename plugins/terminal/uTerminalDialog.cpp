/*
 * Shows a module's identity and a raw text exchange with it over a plugin bus. The constructor
 * builds the read-only labels, the received view and the send row, then asks the bus for two
 * notification ids derived from the module's MAC: one for what the module sends, one for what we
 * send. It subscribes to the first, and the destructor unsubscribes again. Notify appends incoming
 * text with control characters made visible, and SendCommand posts the typed line, optionally
 * ending in CR LF, followed by a log entry on the send id.
 */
#include "uTerminalDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

QLabel *ValueLabel(const TPluginParams &ADevice, const QString &AsKey, const QString &AsObjectName)
{
    const QString v = ADevice.ByName(AsKey);
    // An empty value is shown as an en dash.
    auto *l = new QLabel(v.isEmpty() ? QStringLiteral("\u2013") : v);
    l->setObjectName(AsObjectName);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// What a module sent, readable: line ends as line breaks, other control
// characters as <XX>.
QString Visible(const QString &AsText)
{
    QString out;
    for (int i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        if (c == QLatin1Char('\r')) {
            // A CR LF pair, a lone CR and a lone LF each become one line break, so "OK\r\n" shows
            // as "OK" plus a break.
            if (i + 1 < AsText.size() && AsText.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1Char('\n');
        } else if (c.unicode() < 0x20) {
            // Other control characters become two hex digits in brackets, so 0x1B shows as "<1B>";
            // upper-casing the whole string only affects the hex digits.
            out += QStringLiteral("<%1>").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

TTerminalDialog::TTerminalDialog(IPluginBus *ABus, const TPluginParams &ADevice, QWidget *AParent)
    : QDialog(AParent), FBus(ABus), FsMac(ADevice.ByName(QStringLiteral("MAC")))
{
    setObjectName(QStringLiteral("frmTerminal"));
    setWindowTitle(FsMac.isEmpty() ? QStringLiteral("Terminal") : QStringLiteral("Terminal \u2013 ") + FsMac);

    auto *device = new QFormLayout;
    device->addRow(QStringLiteral("IP address:"), ipLabel = ValueLabel(ADevice, QStringLiteral("IP"), QStringLiteral("ipLabel")));
    device->addRow(QStringLiteral("Name:"), nameLabel = ValueLabel(ADevice, QStringLiteral("Name"), QStringLiteral("nameLabel")));
    device->addRow(QStringLiteral("MAC:"), macLabel = ValueLabel(ADevice, QStringLiteral("MAC"), QStringLiteral("macLabel")));
    device->addRow(QStringLiteral("Version:"), verLabel = ValueLabel(ADevice, QStringLiteral("Ver"), QStringLiteral("verLabel")));
    device->addRow(QStringLiteral("Found from:"), bindIpLabel = ValueLabel(ADevice, QStringLiteral("BindIP"), QStringLiteral("bindIpLabel")));

    receivedView = new QPlainTextEdit;
    receivedView->setObjectName(QStringLiteral("receivedView"));
    receivedView->setReadOnly(true);
    receivedView->setFont(QFont(QStringLiteral("monospace")));
    receivedView->setPlaceholderText(QStringLiteral("What the module sends appears here."));

    commandEdit = new QLineEdit;
    commandEdit->setObjectName(QStringLiteral("commandEdit"));
    commandEdit->setPlaceholderText(QStringLiteral("AT+VER"));
    crLfCheck = new QCheckBox(QStringLiteral("CR LF"));
    crLfCheck->setObjectName(QStringLiteral("crLfCheck"));
    crLfCheck->setChecked(true);
    sendButton = new QPushButton(QStringLiteral("Send"));
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setDefault(true);
    auto *sendRow = new QHBoxLayout;
    sendRow->addWidget(commandEdit, 1);
    sendRow->addWidget(crLfCheck);
    sendRow->addWidget(sendButton);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    closeButton = buttons->button(QDialogButtonBox::Close);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    // Without this, Enter could trigger Close instead of the default Send button.
    closeButton->setAutoDefault(false);

    auto *root = new QVBoxLayout(this);
    root->addLayout(device);
    root->addWidget(new QLabel(QStringLiteral("Received:")));
    root->addWidget(receivedView, 1);
    root->addLayout(sendRow);
    root->addWidget(buttons);
    resize(560, 420);

    connect(sendButton, &QPushButton::clicked, this, &TTerminalDialog::SendCommand);
    connect(commandEdit, &QLineEdit::returnPressed, this, &TTerminalDialog::SendCommand);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Both ids come from the same MAC, one per direction; only the receive id is subscribed.
    FRcvId = FBus->NotifyIdByName(Dev2DllName(FsMac));
    FSendId = FBus->NotifyIdByName(Dll2DevName(FsMac));
    FBus->Subscribe(FRcvId, this);
}

TTerminalDialog::~TTerminalDialog()
{
    // Uses the same id as the subscription so the bus stops calling this dialog.
    FBus->Unsubscribe(FRcvId, this);
}

void TTerminalDialog::Notify(int AId, const TPluginParams &AParams, bool &AbFireNext)
{
    Q_UNUSED(AbFireNext);
    // Notifications with other ids are ignored, and AbFireNext is left untouched.
    if (AId != FRcvId)
        return;
    QScrollBar *bar = receivedView->verticalScrollBar();
    // Tested before inserting, because the new text raises the maximum; a reader scrolled up is
    // not pulled down.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor end(receivedView->document());
    end.movePosition(QTextCursor::End);
    // Only the first parameter is shown; a separate cursor at the end leaves the view's own cursor
    // and selection where they were.
    end.insertText(Visible(AParams.ValueAt(0)));
    if (atEnd)
        bar->setValue(bar->maximum());
}

void TTerminalDialog::SendCommand()
{
    const QString command = commandEdit->text();
    // An empty line sends nothing.
    if (command.isEmpty())
        return;
    const QString text = crLfCheck->isChecked() ? command + QStringLiteral("\r\n") : command;
    // Two messages go out: the text itself as kKindStr, then a kKindLog line that names the
    // command without the CR LF.
    FBus->Send(FSendId, TPluginParams{{QStringLiteral("Kind"), kKindStr}, {QStringLiteral("Text"), text}});
    FBus->Send(FSendId, TPluginParams{{QStringLiteral("Kind"), kKindLog},
                                      {QStringLiteral("Text"),
                                       QStringLiteral("Terminal: %1 sent to %2")
                                           .arg(command, FsMac.isEmpty() ? QStringLiteral("the serial module") : FsMac)}});
    // The field is cleared only after both messages are sent.
    commandEdit->clear();
}
