#pragma once
// "Why is nothing found?": what stands between the tool and the modules, as
// plain text a person reads, with one line of what to do under each problem.
// The window's search drop-down and mirdo-cli doctor show the same text.

#include "support/uDiagReport.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

struct TrDoctorAdapter {
    QString sName;
    QString sIp;      // empty: the adapter has no IPv4 address
    int iPrefix = -1;
    bool bUp = false;       // switched on
    bool bRunning = false;  // has a link (cable, carrier)
    bool bLoopback = false;
    int iRpFilter = -1;     // reverse path filter: 0 off, 1 strict, 2 loose; -1 unknown
};

struct TDoctorInputs {
    TDiagInputs Diag;  // port owners, process paths, firewall
    std::function<QList<TrDoctorAdapter>()> Adapters;
    // The receive buffer a search socket is granted, in bytes (0: unknown).
    std::function<int()> ReceiveBufferBytes;
    int iWantedBufferBytes = 4 * 1024 * 1024;
    quint16 wSearchPort = 48899;
    qint64 iOwnPid = 0;  // a port held by this process is no problem
    // After a search: answers per local address the search went out from.
    bool bSearched = false;
    QMap<QString, int> AnswersByLocalIp;
};

// This machine's adapters (with /proc's reverse path filter) and buffers.
TDoctorInputs DefaultDoctorInputs(quint16 AwSearchPort);
// The report; *AiProblems (when given) gets the number of problems found.
QString BuildDoctorReport(const TDoctorInputs &AIn, int *AiProblems = nullptr);
