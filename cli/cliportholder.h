#pragma once
// Who holds a serial port: the processes with the device open, found through
// the links of /proc/*/fd, for the message when the port cannot be opened.

#include <QList>
#include <QString>

struct TrCliPortHolder {
    qint64 iPid = 0;
    QString sPath; // the program's file, empty when it cannot be read
};

// Every other process that has the device open (the same file after links
// are followed). procRoot is "/proc" except in tests.
QList<TrCliPortHolder> CliSerialPortHolders(const QString &AsDevice, const QString &AsProcRoot = QStringLiteral("/proc"));

// "the serial port P is held by another program\n  Process ID: N\n  Path: F"
// (every holder), or empty when none is found.
QString CliSerialPortHeldText(const QString &AsDevice);
