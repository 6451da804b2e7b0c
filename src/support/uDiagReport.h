#pragma once
// The diagnostics file a technician attaches to a support request: program
// and Qt versions, the local addresses, who holds the upgrade and search
// ports, the firewall state, the window's last log lines and Cfg.ini. Built
// as plain text without widgets, so the window and mirdo-cli write the same.

#include "platform/firewall.h"

#include <QString>
#include <QStringList>
#include <functional>

struct TDiagInputs {
    // "name address/mask" per local IPv4 address.
    std::function<QStringList()> LocalAddrs;
    // Process id holding a local UDP port (0 or less: nobody found).
    std::function<qint64(quint16 AiPort)> PortOwner;
    // Executable of a process id.
    std::function<QString(qint64 AiPid)> ProcessPath;
    TFirewallQuery FirewallQuery;
    QString sCfgIniFile;
    // The log lines the caller has (the window's log); none from the command line.
    QStringList LogLines;
    bool bHasLog = false;
};

// The ports whose owner the report names: the search port and BOOTP/TFTP.
inline constexpr quint16 kDiagPorts[] = {48899, 67, 69};
// At most this many log lines go into the report, the newest ones.
inline constexpr int kDiagLogLines = 2000;

// The inputs of this machine: real addresses, /proc, the firewall tools, Cfg.ini.
TDiagInputs DefaultDiagInputs();
// The report's text; each section starts with a line "[name]".
QString BuildDiagReport(const TDiagInputs &AInputs);
// Writes AsText to AsFile in one step; on failure the file is left as it was
// and AsError says why.
bool SaveDiagReport(const QString &AsFile, const QString &AsText, QString *AsError = nullptr);
