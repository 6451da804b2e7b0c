/*
 * Gathers the platform firewall command output into a callable query and decides from that text
 * alone whether a firewall is on.
 */
#include "platform/firewall.h"

#include "platform/runcmd.h"

#include <QRegularExpression>
#include <QStandardPaths>

TFirewallQuery DefaultFirewallQuery()
{
    return [] {
#ifdef Q_OS_WIN
        QString out;
        RunDosCommand(QStringLiteral("netsh advfirewall show currentprofile state"), out);
        return out;
#else
        QString all;
        // Each pair is the executable looked up on PATH and the command line run; a tool not found
        // is skipped.
        const char *const commands[][2] = {{"firewall-cmd", "firewall-cmd --state"}, {"ufw", "ufw status"}};
        for (const auto &c : commands) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(c[0])).isEmpty())
                continue;
            QString out;
            // Only a run reported as successful adds its output, each followed by a line end.
            if (RunDosCommand(QString::fromLatin1(c[1]), out, 2000, 5000))
                all += out + QLatin1Char('\n');
        }
        return all;
#endif
    };
}

bool FirewallOutputSaysOn(const QString &output)
{
    if (output.isEmpty())
        return false;
    // Plain substring checks: "State" and "ON" may come from different lines.
    if ((output.contains(QStringLiteral("状态")) && output.contains(QStringLiteral("打开")))
        || output.contains(QStringLiteral("启用"))
        || (output.contains(QLatin1String("State")) && output.contains(QLatin1String("ON"))))
        return true;
    // MultilineOption makes ^ and $ match at each line, and \s* allows a trailing CR or spaces.
    static const QRegularExpression linuxOn(QStringLiteral("^(running|Status: active)\\s*$"),
                                            QRegularExpression::MultilineOption);
    return linuxOn.match(output).hasMatch();
}
