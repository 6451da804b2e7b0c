/*
 * Builds a plain-text diagnostic report in bracketed sections: program and Qt versions, local
 * addresses, owners of kDiagPorts, firewall state, the newest window log lines and the Cfg.ini
 * text. Every system query comes through function members of TDiagInputs, and an unset member is
 * treated as returning nothing, so callers can supply their own queries. DefaultDiagInputs wires
 * in the platform ones. SaveDiagReport writes the text through QSaveFile.
 */
#include "support/uDiagReport.h"

#include "mirdo_version.h"
#include "platform/localaddrs.h"
#include "platform/portowner.h"
#include "platform/procpath.h"
#include "support/uPublic.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSysInfo>

TDiagInputs DefaultDiagInputs()
{
    TDiagInputs in;
    in.LocalAddrs = [] { return GetLocalIpMaskList(); };
    in.PortOwner = [](quint16 port) { return GetUdpPortOwnerPid(port); };
    in.ProcessPath = [](qint64 pid) { return GetProcessPathByPid(pid); };
    in.FirewallQuery = DefaultFirewallQuery();
    in.sCfgIniFile = GetCfgIniFile();
    return in;
}

namespace {

void Section(QString &out, const char *name)
{
    // A blank line goes before every section except the first.
    if (!out.isEmpty())
        out += QLatin1Char('\n');
    out += QLatin1Char('[') + QLatin1String(name) + QStringLiteral("]\n");
}

} // namespace

QString BuildDiagReport(const TDiagInputs &AInputs)
{
    QString out;
    Section(out, "Program");
    out += QStringLiteral("Version: %1\n").arg(QStringLiteral(MIRDO_VERSION_STR));
    out += QStringLiteral("Qt: %1 (built with %2)\n").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
    out += QStringLiteral("System: %1 %2\n").arg(QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture());
    out += QStringLiteral("Written: %1\n").arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));

    Section(out, "Local addresses");
    const QStringList addrs = AInputs.LocalAddrs ? AInputs.LocalAddrs() : QStringList();
    for (const QString &a : addrs)
        out += a + QLatin1Char('\n');
    if (addrs.isEmpty())
        out += QStringLiteral("(none up)\n");

    Section(out, "Port owners");
    for (quint16 port : kDiagPorts) {
        // A missing PortOwner function, or a pid of zero or less, is reported as free.
        const qint64 pid = AInputs.PortOwner ? AInputs.PortOwner(port) : 0;
        if (pid <= 0) {
            out += QStringLiteral("UDP %1: free\n").arg(port);
            continue;
        }
        QString path = AInputs.ProcessPath ? AInputs.ProcessPath(pid) : QString();
        if (path.isEmpty())
            path = QStringLiteral("(path not readable)");
        out += QStringLiteral("UDP %1: pid %2 %3\n").arg(port).arg(pid).arg(QDir::toNativeSeparators(path));
    }

    Section(out, "Firewall");
    const QString fw = AInputs.FirewallQuery ? AInputs.FirewallQuery() : QString();
    out += FirewallOutputSaysOn(fw) ? QStringLiteral("State: on\n") : QStringLiteral("State: off\n");
    // The raw query output follows the state line, trimmed, and only when it has text.
    if (!fw.trimmed().isEmpty())
        out += fw.trimmed() + QLatin1Char('\n');

    Section(out, "Log");
    if (!AInputs.bHasLog) {
        out += QStringLiteral("(no window log: written by the command line)\n");
    } else {
        const qsizetype n = AInputs.LogLines.size();
        const qsizetype from = n > kDiagLogLines ? n - kDiagLogLines : 0;
        for (qsizetype i = from; i < n; ++i)
            out += AInputs.LogLines.at(i) + QLatin1Char('\n');
    }

    Section(out, "Cfg.ini");
    out += QDir::toNativeSeparators(AInputs.sCfgIniFile) + QLatin1Char('\n');
    QFile cfg(AInputs.sCfgIniFile);
    // The empty path is tested first, so no file named "" is ever opened.
    if (AInputs.sCfgIniFile.isEmpty() || !cfg.exists()) {
        out += QStringLiteral("(no such file)\n");
    } else if (!cfg.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out += QStringLiteral("(cannot read: %1)\n").arg(cfg.errorString());
    } else {
        QString text = QString::fromUtf8(cfg.readAll());
        // A final newline is added so the report always ends with one.
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        out += text;
    }
    return out;
}

bool SaveDiagReport(const QString &AsFile, const QString &AsText, QString *AsError)
{
    QSaveFile file(AsFile);
    const QByteArray bytes = AsText.toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only in commit(). The && chain
    // skips commit() after a short write, so a failure leaves any existing file untouched.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size()
        && file.commit();
    if (!ok && AsError)
        *AsError = file.errorString();
    return ok;
}
