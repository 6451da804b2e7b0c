#pragma once
// The main window's way into the firmware upgrade: the one shared upgrade
// server, created on first use and logging to the main log, and a new upgrade
// window for each request, after the firewall check.

#include "app/uFrmDevFwUp.h"
#include "app/uFrmFwUpMany.h"
#include "comm/uDevice.h"
#include "fwup/uFwUpSvr.h"

#include <QString>
#include <functional>
#include <memory>

class QWidget;

class TFwUpEntry {
public:
    using TFirewallIsOn = std::function<bool()>;
    using TShowMessage = std::function<void(QWidget *owner, const QString &text)>;

    // The message the user sees when the firewall is on.
    static const QString cFirewallMsg;

    // firewallIsOn: the main window's firewall check. showMessage: how the
    // firewall message is shown (a message box unless replaced).
    // svrParams: the server's ports and the like (tests move them off 9, 67, 69).
    TFwUpEntry(std::shared_ptr<ILogSink> AMainLog, TFirewallIsOn firewallIsOn, TShowMessage showMessage = {},
               const TFwUpSvrParams &svrParams = {});
    ~TFwUpEntry();

    // The shared server, created (and given the main log) on first use.
    std::shared_ptr<ISubject_FwUp> GetISubjectFwUp();
    // Opens an upgrade window filled with the last upgrade's values; nullptr
    // when the firewall is on (after its message). The window belongs to owner.
    TFrmDevFwUp *ActionFwUpExecute(QWidget *owner, const TDevFwUpParams &params = {});
    // The same for a listed device: its MAC, the address it answered from, the
    // local address and binding that received its answer.
    TFrmDevFwUp *OpenForDevice(QWidget *owner, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                               int AiBindingIndex, const TDevFwUpParams &params = {});

    // The selected modules of the registry in one upgrade window (not shown
    // yet); nullptr when the firewall is on or no module is selected (the
    // message says which).
    TFrmFwUpMany *OpenMany(QWidget *owner, const TDevices &ADevices, const TMassFwUpParams &params);

private:
    std::shared_ptr<ILogSink> FMainLog;
    TFirewallIsOn FFirewallIsOn;
    TShowMessage FShowMessage;
    TFwUpSvrParams FSvrParams;
    std::shared_ptr<ISubject_FwUp> FISubject_FwUp;
};
