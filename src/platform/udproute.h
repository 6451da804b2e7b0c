#pragma once
// Sending to modules the routing table knows nothing about: a datagram put
// on one adapter's link (the kernel then takes the destination as a
// neighbour, whatever its subnet), and which local address the kernel would
// send from towards an address.

#include <QtGlobal>
#include <netinet/in.h>
#include <sys/types.h>

// Sends ALen bytes to ATo out of adapter AIfIndex as a neighbour on its link,
// from local address ASrcNet (network byte order; the kernel would otherwise
// pick the adapter's first address): IP_PKTINFO names the adapter and
// MSG_DONTROUTE keeps gateways (a default route) out of it. What sendmsg
// returns; errno tells why it failed.
ssize_t SendUdpOnLink(int AFd, const sockaddr_in &ATo, const char *AData, size_t ALen, int AIfIndex, quint32 ASrcNet);

// The local address (network byte order) the kernel picks to reach ADstNet;
// 0 when it has no route there.
quint32 RouteSourceFor(quint32 ADstNet);

// Whether a datagram that arrived with this TTL came straight from its
// sender: stacks start at 255, 128, 64 or 32 and every router takes one off.
// An unknown TTL (below 0) counts as straight.
bool IsFirstHopTtl(int ATtl);
