/*
 * Gathers selectable serial device paths from QSerialPortInfo and, on Unix, from directory scans
 * of /dev for USB adapters and of /dev/pts for numbered pseudo-terminals. It then drops duplicates
 * and sorts the list naturally.
 */
#include "app/uSerialPorts.h"

#include <QCollator>
#include <QDir>
#include <QSerialPortInfo>

#include <algorithm>

namespace {

void AddDevices(QStringList &AList, const QString &AsDir, const QStringList &APatterns, bool AbDigitsOnly)
{
    const QDir dir(AsDir);
    // QDir::System is needed because device nodes are not regular files.
    const auto names = dir.entryList(APatterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &n : names) {
        if (AbDigitsOnly && !std::all_of(n.begin(), n.end(), [](QChar c) { return c.isDigit(); }))
            continue; // /dev/pts/ptmx is the multiplexer, not a terminal
        AList << dir.filePath(n);
    }
}

} // namespace

QStringList SerialPortPaths()
{
    QStringList paths;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        paths << info.systemLocation();
#ifdef Q_OS_UNIX
    AddDevices(paths, QStringLiteral("/dev"), {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")}, false);
    AddDevices(paths, QStringLiteral("/dev/pts"), {QStringLiteral("*")}, true);
#endif
    // A port both reported by QSerialPortInfo and found in /dev would otherwise be listed twice.
    paths.removeDuplicates();
    QCollator natural;
    // Numeric mode puts /dev/ttyUSB2 before /dev/ttyUSB10.
    natural.setNumericMode(true);
    std::sort(paths.begin(), paths.end(), [&](const QString &a, const QString &b) { return natural.compare(a, b) < 0; });
    return paths;
}
