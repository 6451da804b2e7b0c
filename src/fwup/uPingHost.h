#pragma once
// Reachability check of a module: one ICMP echo request, true when the module
// answers in time. Called from worker threads, several at once; every call
// keeps its sockets to itself.

#include <QString>

// How long one echo waits for its reply.
inline constexpr int cPingTimeoutMs = 1000;

// The ways an echo can be sent, tried in this order by PingHost:
//   pmRawSocket    a raw ICMP socket (root, or the CAP_NET_RAW capability);
//   pmDgramSocket  an unprivileged ICMP datagram socket, where the kernel's
//                  net.ipv4.ping_group_range admits our group;
//   pmPingCommand  the system's ping program, installed with what it needs.
enum TPingMethod { pmRawSocket, pmDgramSocket, pmPingCommand };

enum TPingResult { prReply, prNoReply, prUnavailable };

// True when AsIp (dotted IPv4) answered an echo request within AiTimeoutMs.
// A text that is not an IPv4 address gives false, and so does a host where no
// way of sending an echo is available.
bool PingHost(const QString &AsIp, int AiTimeoutMs = cPingTimeoutMs);

// One echo by the first way this host allows: prReply or prNoReply from that
// way, prUnavailable when none of them can send at all (then nothing is known
// about AsIp). A text that is not an IPv4 address gives prNoReply.
TPingResult PingHostResult(const QString &AsIp, int AiTimeoutMs = cPingTimeoutMs);

// One echo by one way only. prUnavailable when that way cannot be used here
// (no privilege, no program), so the caller may try the next.
TPingResult PingHostBy(TPingMethod AMethod, const QString &AsIp, int AiTimeoutMs = cPingTimeoutMs);
