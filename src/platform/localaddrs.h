#pragma once
// The host's own IPv4 addresses.

#include <QStringList>

// Clears the list and fills it with the IPv4 addresses of the interfaces that
// are up, in interface order. Returns the number of entries.
int GetLocalIpList(QStringList &list);

// The same interfaces, one entry per IPv4 address: "name address/mask"
// (e.g. "eth0 192.168.1.10/255.255.255.0"), for reports a person reads.
QStringList GetLocalIpMaskList();
