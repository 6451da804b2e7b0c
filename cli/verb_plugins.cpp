// mirdo-cli plugins: which plug-in libraries the program finds, which it
// loads, which it refuses and why.

#include "cliudp.h"
#include "cliverbs.h"
#include "platform/paths.h"
#include "plugins/uPluginBus.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// file and loaded are always present. id, version and description appear only when an id was read.
// why appears only for a file not loaded. services is always present, possibly empty.
QJsonObject FileJson(const TrPluginFile &f)
{
    QJsonObject o{{QStringLiteral("file"), f.sFile}, {QStringLiteral("loaded"), f.bLoaded}};
    if (!f.sId.isEmpty()) {
        o.insert(QStringLiteral("id"), f.sId);
        o.insert(QStringLiteral("version"), f.sVersion);
        o.insert(QStringLiteral("description"), f.sDescription);
    }
    if (!f.bLoaded)
        o.insert(QStringLiteral("why"), f.sWhy);
    o.insert(QStringLiteral("services"), QJsonArray::fromStringList(f.Services));
    return o;
}

int RunPlugins(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Lists the plug-in libraries (.so) in the folders the window loads them from:\n"
        "plugins/ beside the program, or for an installed program its lib/mirdo/plugins/\n"
        "and the per-user data folder's plugins/. Each is loaded or refused: a file\n"
        "others may write, another program's or API version's plug-in, or one without\n"
        "metadata is not loaded, and the line says why. A loaded plug-in's services\n"
        "are listed under it."));
    p.addHelpOption();
    p.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON object.")});
    p.addOption({QStringLiteral("dir"), QStringLiteral("Look in this folder instead (repeatable)."), QStringLiteral("DIR")});
    if (const int rc = ParseCliArgs(p, QStringLiteral("plugins"), args); rc >= 0)
        return rc;
    if (!p.positionalArguments().isEmpty()) {
        CliErr() << "mirdo-cli plugins: unexpected argument '" << p.positionalArguments().first() << "'\n";
        return cliUsage;
    }
    QStringList dirs;
    // Each --dir is made absolute. Once any --dir is given, AppPluginDirs is not consulted.
    for (const QString &d : p.values(QStringLiteral("dir")))
        dirs << QFileInfo(d).absoluteFilePath();
    if (!p.isSet(QStringLiteral("dir")))
        dirs = AppPluginDirs();

    // One loader per folder. Start fills Files and RefusedDirs, which both outputs read.
    TPluginBus bus;
    for (const QString &d : std::as_const(dirs))
        bus.AddLoader(d);
    bus.Start();

    // The JSON output returns 0 whatever was refused.
    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray files;
        for (const TrPluginFile &f : bus.Files())
            files.append(FileJson(f));
        const QJsonObject o{{QStringLiteral("folders"), QJsonArray::fromStringList(dirs)},
                            {QStringLiteral("refusedFolders"), QJsonArray::fromStringList(bus.RefusedDirs())},
                            {QStringLiteral("plugins"), files}};
        CliOut() << QJsonDocument(o).toJson(QJsonDocument::Indented);
        CliOut().flush();
        return cliOk;
    }
    QTextStream &out = CliOut();
    // Only reached when no --dir was given and AppPluginDirs returned none.
    if (dirs.isEmpty())
        out << "No plug-in folder exists.\n";
    for (const QString &d : std::as_const(dirs))
        out << "Folder " << QDir::toNativeSeparators(d) << "\n";
    for (const QString &why : bus.RefusedDirs())
        out << "refused folder " << why << "\n";
    for (const TrPluginFile &f : bus.Files()) {
        if (f.bLoaded) {
            out << "loaded  " << QDir::toNativeSeparators(f.sFile) << "  " << f.sId << " " << f.sVersion << ": "
                << f.sDescription << "\n";
            for (const QString &s : f.Services)
                out << "        " << s << "\n";
        } else {
            out << "refused " << QDir::toNativeSeparators(f.sFile) << ": " << f.sWhy << "\n";
        }
    }
    // Sizes are compared, not folders. "No plug-in found." prints only when more folders were
    // given than refused and no file was listed. Example: two folders, one refused, no files
    // prints it; two folders, both refused, does not.
    if (dirs.size() > bus.RefusedDirs().size() && bus.Files().isEmpty())
        out << "No plug-in found.\n";
    out.flush();
    // The text output also exits 0 whatever was refused.
    return cliOk;
}
}

MIRDO_CLI_VERB("plugins", "list the plug-ins found, loaded or refused, and why", RunPlugins);
