#pragma once
// The "Terminal" plug-in: an entry in the device pop-up menu and a button on
// the parameter tool bar. Both open a small dialog for one module: its
// address, name, MAC, version and the local address that found it; what the
// module sends, live; a line to type a command into, sent to the module; and
// a line in the main log for each command sent.
//
// It is the example for plug-in authors: it uses every path of the bus and
// nothing of the program but uPluginApi.h.

#include "uPluginApi.h"

#include <QObject>

// One role of the plug-in: the pop-up entry or the tool-bar button. The
// pop-up's set message names the whole device; the button's only its MAC.
class TTerminalService : public IPluginService, public IFormService, public IMessageEntry {
public:
    explicit TTerminalService(IPluginBus *&ABus) : FBus(ABus) {}

    QString Name() const override { return QStringLiteral("Terminal"); }
    IFormService *QueryForm() override { return this; }
    IMessageEntry *QueryMessage() override { return this; }

    bool IsReady() override { return FBus != nullptr; }
    void Show() override;
    void Execute(const TPluginParams &ARequest, TPluginParams *AResult) override;

private:
    IPluginBus *&FBus;
    TPluginParams FDevice;
};

class TTerminalPlugin : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "terminal.json")
    Q_INTERFACES(IMirdoPlugin)
public:
    void Start(IPluginBus *ABus) override;
    void Stop(IPluginBus *ABus) override;

private:
    IPluginBus *FBus = nullptr;
    TTerminalService FPopupEntry{FBus};
    TTerminalService FToolButton{FBus};
};
