/*
 * Turns a failed UDP bind into the text the user reads, and finds the program path that setcap
 * must be given. FwUpPortMessage builds one line from the port, its role, an optional local
 * address and the system's reason, then adds a hint chosen by the error number. FwUpProgramPath
 * supplies the default path that hint names.
 */
#include "fwup/uFwUpPortMsg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

QString FwUpProgramPath()
{
    const QString app = QCoreApplication::applicationFilePath();
    // canonicalFilePath is empty when the path cannot be resolved, so the unresolved application
    // path is the fallback.
    const QString real = QFileInfo(app).canonicalFilePath();
    return real.isEmpty() ? app : real;
}

QString FwUpPortMessage(const TrFwUpPortProblem &AProblem, const QString &sProgram)
{
    const QString where = AProblem.sIp.isEmpty() || AProblem.sIp == QLatin1String("0.0.0.0")
        ? QString() : QStringLiteral(" on %1").arg(AProblem.sIp);
    QString text = QStringLiteral("Cannot use UDP port %1 (%2)%3: %4.")
                       .arg(AProblem.wPort).arg(AProblem.sRole, where,
                            QString::fromLocal8Bit(std::strerror(AProblem.iErrno)));
    if (AProblem.iErrno == EACCES || AProblem.iErrno == EPERM) {
        text += QStringLiteral("\nPorts below 1024 need the right to bind them. Run the program as root, "
                               "or grant it that right once (as root):\n  setcap cap_net_bind_service=+ep %1")
                    .arg(sProgram);
    } else if (AProblem.iErrno == EADDRINUSE) {
        // A positive pid names the holder and its path; otherwise the user is given an ss command
        // that finds it.
        if (AProblem.iOwnerPid > 0)
            text += QStringLiteral("\nIt is held by process %1 (%2). Stop that program (a DHCP, BOOTP or TFTP "
                                   "server, or another upgrade tool) and start again.")
                        .arg(AProblem.iOwnerPid).arg(AProblem.sOwnerPath.isEmpty() ? QStringLiteral("path unknown")
                                                                                   : AProblem.sOwnerPath);
        else
            text += QStringLiteral("\nAnother program holds it (a DHCP, BOOTP or TFTP server, or another upgrade "
                                   "tool; as root `ss -ulpn 'sport = :%1'` names it). Stop that program and start again.")
                        .arg(AProblem.wPort);
    } else if (AProblem.iErrno == EADDRNOTAVAIL) {
        text += QStringLiteral("\nThe address is no longer on this host; search again or choose another local address.");
    }
    return text;
}
