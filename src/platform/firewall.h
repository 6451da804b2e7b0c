#pragma once
// Is a host firewall on that would block the upgrade's BOOTP and TFTP traffic?
// The query runs the platform's usual command(s) and the decision is a rule on
// their output, so that tests can hand in any output.

#include <QString>
#include <functional>

// Returns the captured output of the platform's firewall state command(s).
using TFirewallQuery = std::function<QString()>;

// The query this platform uses:
//  - Windows: "netsh advfirewall show currentprofile state".
//  - Linux: "firewall-cmd --state" (firewalld) and "ufw status" (ufw); the
//    outputs are joined by a line end. A tool that is not installed adds nothing.
TFirewallQuery DefaultFirewallQuery();

// The rule on the output. On when it holds ("状态" and "打开"), or "启用", or
// ("State" and "ON") — netsh's answers, case-sensitive —, or, from the Linux
// tools, a line "running" (firewalld) or "Status: active" (ufw). Empty output
// (nothing could run) counts as off.
bool FirewallOutputSaysOn(const QString &output);
