#include "uTerminalPlugin.h"

#include "uTerminalDialog.h"

#include <QApplication>

void TTerminalService::Execute(const TPluginParams &ARequest, TPluginParams *AResult)
{
    const QString message = ARequest.ByName(kParamMessage);
    if (message == kMsgGet && AResult) {
        AResult->Add(QStringLiteral("Caption"), QStringLiteral("Terminal"));
        AResult->Add(QStringLiteral("Name"), QStringLiteral("btnPluginTerminal"));
    } else if (message == kMsgSet) {
        // The next Show() is for this device.
        FDevice = ARequest;
    }
}

void TTerminalService::Show()
{
    if (!FBus)
        return;
    TTerminalDialog dialog(FBus, FDevice, QApplication::activeWindow());
    // Modal: the window listens to what the dialog sends for as long as Show() runs.
    dialog.exec();
}

void TTerminalPlugin::Start(IPluginBus *ABus)
{
    FBus = ABus;
    ABus->RegisterService(kPathDevPopupMenu, &FPopupEntry);
    ABus->RegisterService(kPathDevParamToolBar, &FToolButton);
}

void TTerminalPlugin::Stop(IPluginBus *ABus)
{
    if (FBus == ABus)
        FBus = nullptr;
}
