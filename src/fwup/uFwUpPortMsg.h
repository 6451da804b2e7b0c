#pragma once
// What the user reads when a port of the upgrade server cannot be had: which
// port and what it is for, the system's reason, and what fixes it. Ports
// below 1024 need root or the capability to bind them; a port another
// program holds needs that program stopped.

#include <QString>

struct TrFwUpPortProblem {
    quint16 wPort = 0;
    QString sRole;      // "BOOTP", "TFTP", "upgrade command"
    QString sIp;        // the local address asked for
    int iErrno = 0;     // the system's error number
    qint64 iOwnerPid = 0;  // the program holding the port, when known
    QString sOwnerPath;
};

// The running program's real path (symbolic links resolved): what setcap
// has to be given.
QString FwUpProgramPath();

// The whole message, several lines; sProgram is the path setcap should name.
QString FwUpPortMessage(const TrFwUpPortProblem &AProblem, const QString &sProgram = FwUpProgramPath());
