#pragma once
// The serial ports a technician may pick, as whole device paths: the ports
// the system lists, USB adapters (/dev/ttyUSB*, /dev/ttyACM*) and the
// pseudo-terminals that exist (/dev/pts/N), in natural order.

#include <QStringList>

QStringList SerialPortPaths();
