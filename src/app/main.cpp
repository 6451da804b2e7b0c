// The configurator's start: settings first, then the window, then the catalog
// (the window's creation never touches the catalog), settings saved at the end.

#include "app/uMain.h"
#include "catalog/uDmDatabase.h"
#include "comm/uUartTrx.h"
#include "comm/uUdpTrx.h"
#include "mirdo_version.h"
#include "platform/paths.h"
#include "support/uGlobals.h"
#include "support/uIniFwUp.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uIniSys.h"
#include "support/uPublic.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

namespace {

void ShowStartError(const QString &what, const QString &file, const QString &cause)
{
    QMessageBox::critical(nullptr, QStringLiteral("MIRDO"),
                          QStringLiteral("%1\n\n%2\n\n%3").arg(what, QDir::toNativeSeparators(file), cause));
}

// An installed program keeps its catalog per user; the first start copies the
// shipped one there so that the technician's catalog is writable.
void PrepareCatalogFile()
{
    const QString target = GetDataDbFile();
    const QString shipped = ShippedFilePath(QStringLiteral("data.db"));
    if (target == shipped || QFileInfo::exists(target) || QFileInfo::exists(GetEthCareDbFile()))
        return;
    if (QFileInfo::exists(shipped) && QFile::copy(shipped, target))
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// The command line, the same for --help and --version (answered without a
// display, so that they work on a server and in the build) and for the window.
void DescribeCmdLine(QCommandLineParser &AParser)
{
    AParser.setApplicationDescription(QStringLiteral(
        "The module configurator: finds serial device servers and CAN gateways on the LAN.\n"
        "It reads and writes their parameters in a grid built from the command catalog\n"
        "(data.db), sends free AT commands, reaches one module over a serial port and\n"
        "upgrades module firmware by BOOTP and TFTP."));
    AParser.addHelpOption();
    AParser.addVersionOption();
}

bool AsksForText(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "-h" || a == "--help" || a == "-?" || a == "--help-all" || a == "-v" || a == "--version")
            return true;
    }
    return false;
}

void SetNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("mirdo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MIRDO_VERSION_STR));
}

} // namespace

int main(int argc, char **argv)
{
    const QCommandLineOption optLocal(QStringLiteral("local"),
                                      QStringLiteral("Search and talk only from these local IPv4 addresses "
                                                     "(comma-separated), e.g. 127.0.0.1 for simulated modules."),
                                      QStringLiteral("ADDR,..."));
    if (AsksForText(argc, argv)) {
        // Prints the text and ends the program; no window system needed.
        QCoreApplication textOnly(argc, argv);
        SetNames();
        QCommandLineParser cmdLine;
        DescribeCmdLine(cmdLine);
        cmdLine.addOption(optLocal);
        cmdLine.process(textOnly);
    }

    QApplication app(argc, argv);
    SetNames();
    QGuiApplication::setDesktopFileName(QStringLiteral(MIRDO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/mirdo.svg")));

    QCommandLineParser cmdLine;
    DescribeCmdLine(cmdLine);
    cmdLine.addOption(optLocal);
    cmdLine.process(app);
    const QStringList onlyLocal = cmdLine.value(optLocal).split(QLatin1Char(','), Qt::SkipEmptyParts);

    // Settings, in the program's order; a file that cannot be read leaves the defaults.
    const QString cfg = GetCfgIniFile();
    QString settingsError;
    LoadAllSettings(cfg, &settingsError);

    int rc = 0;
    {
        TMainEnv env;
        if (!settingsError.isEmpty())
            env.StartWarnings << settingsError;
        env.sSoftCfgFile = GetSoftCfgIniFile();
        env.sLanguageIniFile = GetLanguageIniFile();
        env.PluginDirs = AppPluginDirs;
        env.Console.sSendHistoryFile = AppFilePath(QStringLiteral("SendHistory.json"), TAppFileKind::Config);
        env.MakeTrx = [onlyLocal](bool udp) -> std::unique_ptr<TTrx> {
            if (!udp)
                return std::make_unique<TUartTrx>();
            auto trx = std::make_unique<TUdpTrx>();
            if (!onlyLocal.isEmpty())
                trx->UdpSvr()->LocalIpList = [onlyLocal](QStringList &list) {
                    list = onlyLocal;
                    return static_cast<int>(list.size());
                };
            return trx;
        };
        TfrmMain w(std::move(env));

        std::unique_ptr<TDmDatabase> db;
        try {
            PrepareCatalogFile();
            db = std::make_unique<TDmDatabase>();
        } catch (const ECatalogError &e) {
            ShowStartError(QStringLiteral("The catalog cannot be opened."), e.sDbFile(), e.sEngineMsg());
        } catch (const EMirdoError &e) {
            ShowStartError(QStringLiteral("The catalog cannot be opened."), GetDataDbFile(), e.Message());
        }
        w.SetCatalog(db.get());
        w.show();
        rc = app.exec();
    }

    // Settings saved after the windows are gone, in the reverse order.
    try {
        IniSys().SaveToFile(cfg);
        IniSearch().SaveToFile(cfg);
        IniFwUp().SaveToFile(cfg);
        IniOpt().SaveToFile(cfg);
    } catch (const EMirdoError &e) {
        ShowStartError(QStringLiteral("The settings cannot be saved."), cfg, e.Message());
    }
    return rc;
}
