#pragma once
// The Terminal plug-in's dialog for one module. While it is open it listens
// to "<MAC>/Dev2Dll" (everything the module sends) and sends on
// "Dll2Dev/<MAC>": "Str" with the typed command, "Log" with a line saying so.

#include "uPluginApi.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TTerminalDialog : public QDialog, public INotifySubscriber {
    Q_OBJECT
public:
    // ADevice: the set message ("IP", "Name", "MAC", "Ver", "BindIP"; what
    // it lacks shows as a dash).
    TTerminalDialog(IPluginBus *ABus, const TPluginParams &ADevice, QWidget *AParent = nullptr);
    ~TTerminalDialog() override;

    // Sends the command line's text (with CR LF when ticked) and logs it.
    void SendCommand();

private:
    void Notify(int AId, const TPluginParams &AParams, bool &AbFireNext) override;

    IPluginBus *FBus;
    QString FsMac;
    int FRcvId;
    int FSendId;

    QLabel *ipLabel;
    QLabel *nameLabel;
    QLabel *macLabel;
    QLabel *verLabel;
    QLabel *bindIpLabel;
    QPlainTextEdit *receivedView;
    QLineEdit *commandEdit;
    QCheckBox *crLfCheck;
    QPushButton *sendButton;
    QPushButton *closeButton;
};
