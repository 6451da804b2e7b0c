/*
 * PluginFilesIn vets the folder and lists its .so files. PluginFileAcceptable checks the name,
 * file type, permissions and Qt metadata without running any code, and only then does
 * PluginFileLoad run the library. Each refusal writes a one-line reason into AFile.sWhy or
 * *AsWhyNot, which the bus logs and keeps.
 */
#include "plugins/uPluginLoader.h"

#include "plugins/api/uPluginApi.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

namespace {

// Either bit alone refuses a file. Folders are tested only for WriteOther.
constexpr QFileDevice::Permissions kOthersWrite = QFileDevice::WriteGroup | QFileDevice::WriteOther;

// Turns Qt permission flags into octal text for messages. Example: owner rwx and group and others
// r-x sum to 0400+0200+0100+040+010+04+01, which is written as "0755".
QString ModeText(QFileDevice::Permissions p)
{
    int mode = 0;
    const std::pair<QFileDevice::Permission, int> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01},
    };
    for (const auto &[bit, value] : bits)
        if (p.testFlag(bit))
            mode |= value;
    // The value is padded to three octal digits, then prefixed with "0".
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

} // namespace

QStringList PluginFilesIn(const QString &AsDir, QString *AsWhyNot)
{
    AsWhyNot->clear();
    const QFileInfo dir(AsDir);
    if (dir.isRelative()) {
        // A relative folder is found from the working directory, which
        // whoever starts the program chooses.
        *AsWhyNot = QStringLiteral("folder %1 is not an absolute path").arg(AsDir);
        return {};
    }
    // A missing path or a non-directory yields an empty list without a reason, so it is not
    // reported as refused.
    if (!dir.isDir())
        return {};
    // Only world write refuses a folder; a folder that is only group-writable passes.
    if (dir.permissions().testFlag(QFileDevice::WriteOther)) {
        *AsWhyNot = QStringLiteral("folder %1 is world-writable (mode %2)")
                        .arg(QDir::toNativeSeparators(dir.absoluteFilePath()), ModeText(dir.permissions()));
        return {};
    }
    QStringList files;
    const QDir d(dir.absoluteFilePath());
    // Name order here decides which of two files with the same Id is loaded.
    for (const QString &name : d.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
        files << d.absoluteFilePath(name);
    return files;
}

bool PluginFileAcceptable(TrPluginFile &AFile)
{
    const QFileInfo file(AFile.sFile);
    // The suffix is checked again here because a caller may pass any path, not only one from
    // PluginFilesIn.
    if (!file.fileName().endsWith(QLatin1String(".so"))) {
        AFile.sWhy = QStringLiteral("not a .so file");
        return false;
    }
    // A link counts as what it points to.
    const QFileInfo target(file.canonicalFilePath());
    // canonicalFilePath is empty for a dangling link or a missing file, and an empty QFileInfo is
    // not a file, so such entries are refused here.
    if (!target.isFile()) {
        AFile.sWhy = QStringLiteral("not a regular file");
        return false;
    }
    if (target.permissions() & kOthersWrite) {
        AFile.sWhy = QStringLiteral("group- or world-writable (mode %1)").arg(ModeText(target.permissions()));
        return false;
    }

    // Reading the metadata does not run the library.
    QPluginLoader loader(target.absoluteFilePath());
    const QJsonObject meta = loader.metaData();
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid.isEmpty()) {
        AFile.sWhy = QStringLiteral("not a Qt plug-in (no plug-in metadata)");
        return false;
    }
    if (iid != QLatin1String(MIRDO_PLUGIN_IID)) {
        AFile.sWhy = QStringLiteral("IID %1, this program speaks %2").arg(iid, QLatin1String(MIRDO_PLUGIN_IID));
        return false;
    }
    // The contents of the plug-in's own JSON file appear under the "MetaData" key of Qt's plug-in
    // metadata.
    const QJsonObject own = meta.value(QLatin1String("MetaData")).toObject();
    if (own.isEmpty()) {
        AFile.sWhy = QStringLiteral("no metadata (Id, Version, ApiVersion, Description)");
        return false;
    }
    for (const char *key : {"Id", "Version", "ApiVersion", "Description"}) {
        if (!own.contains(QLatin1String(key))) {
            AFile.sWhy = QStringLiteral("metadata without %1").arg(QLatin1String(key));
            return false;
        }
    }
    AFile.sId = own.value(QLatin1String("Id")).toString();
    AFile.sVersion = own.value(QLatin1String("Version")).toString();
    AFile.sDescription = own.value(QLatin1String("Description")).toString();
    if (AFile.sId.isEmpty()) {
        AFile.sWhy = QStringLiteral("metadata with an empty Id");
        return false;
    }
    const QJsonValue api = own.value(QLatin1String("ApiVersion"));
    // JSON numbers come back as doubles, so a string "1" is refused. Example: "ApiVersion": 2
    // gives "API version 2, this program speaks 1".
    if (!api.isDouble() || api.toDouble() != kMirdoPluginApiVersion) {
        AFile.sWhy = QStringLiteral("API version %1, this program speaks %2")
                         .arg(api.isDouble() ? QString::number(api.toDouble()) : api.toVariant().toString())
                         .arg(kMirdoPluginApiVersion);
        return false;
    }
    return true;
}

QObject *PluginFileLoad(TrPluginFile &AFile)
{
    // The canonical path is used, the same target whose permissions and metadata were checked.
    QPluginLoader loader(QFileInfo(AFile.sFile).canonicalFilePath());
    // Plug-ins stay loaded for the life of the process: never unload().
    QObject *root = loader.instance();
    if (!root) {
        AFile.sWhy = QStringLiteral("does not load: %1").arg(loader.errorString());
        return nullptr;
    }
    // The metadata can name our IID while the root object is of another class, so the interface is
    // checked on the live object.
    if (!qobject_cast<IMirdoPlugin *>(root)) {
        AFile.sWhy = QStringLiteral("its object does not implement the plug-in interface");
        return nullptr;
    }
    return root;
}
