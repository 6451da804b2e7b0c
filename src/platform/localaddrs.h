#pragma once
// The host's own IPv4 addresses.

#include <QStringList>

// Clears the list and fills it with the IPv4 addresses of the interfaces that
// are up, in interface order. Returns the number of entries.
int GetLocalIpList(QStringList &list);
