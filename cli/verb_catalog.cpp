// mirdo-cli catalog: shows a catalog as the parameter grid would, or checks it.

#include "cliverbs.h"

#include "catalog/uRowNames.h"
#include "catalog/uCatalogCheck.h"
#include "catalog/uCatalogFile.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "i18n/uLangFile.h"
#include "support/uPublic.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// The text printed for --help and after an unexpected argument; it matches the options that
// RunCatalog's loop accepts.
const char *kUsage =
    "Usage: mirdo-cli catalog [--catalog FILE] [--lang ID [--language-ini FILE]] [--json]\n"
    "       mirdo-cli catalog --check FILE [--json]\n\n"
    "Shows the categories, commands and parameters of a catalog as the parameter\n"
    "grid shows them, and its actions. Without --catalog the program's own catalog\n"
    "is read (data.db, else EthCare.db, beside the programs or in the per-user data\n"
    "folder; when there is neither, the catalog shipped with the programs).\n\n"
    "--lang shows the captions of one language as the window shows them in it:\n"
    "1033 the catalog's English captions, 2052 its Chinese ones, any other locale\n"
    "id the translations of Language.ini (the program's own, or --language-ini\n"
    "FILE) under the keys cxGrid_Catg_NAME, cxGrid_Cmd_WORD-PARAM and btnPfm_NAME,\n"
    "English where a key is missing. The file is only read.\n\n"
    "--check lists every row the program cannot use (invalid names, parameters of\n"
    "unknown commands, categories with a missing or too-deep parent, editor kinds\n"
    "the grid does not fill, ...) and exits with 1 when there is any error.\n"
    "Warnings (missing captions and the like) do not change the exit status.\n\n"
    "The file is opened read-only; nothing is written.\n";

// What hangs under one row of the grid: the device row, the top level, or a
// category (the snapshot places them as the grid does).
struct TNode {
    const TrCatalogCatg *Catg = nullptr; // none: the device row or the top level
    // Indices into the snapshot's Catgs(), in the order the grid shows them.
    QList<int> Children;
    // Indices into the snapshot's Cmds(); empty for the device row and the top level, which only
    // hold categories.
    QList<int> Cmds;
};

// Copies a category's index lists into a TNode, so that printing and JSON treat a category the
// same way as the device row and the top level.
TNode NodeOf(const TrCatalogCatg &ACatg)
{
    return TNode{&ACatg, ACatg.Children, ACatg.Cmds};
}

// Shortens the three known editor kinds to labels. Any other kind is shown as stored, and an empty
// kind as "(no editor kind)".
QString EditorShort(const QString &type)
{
    if (type == gsEditorCombo)
        return QStringLiteral("list");
    if (type == gsEditorRadio)
        return QStringLiteral("choice");
    if (type == gsEditorText)
        return QStringLiteral("text");
    return type.isEmpty() ? QStringLiteral("(no editor kind)") : type;
}

// The language asked for with --lang (0: both catalog columns).
struct TCaptionLang {
    // Zero means no --lang was given; Dict is filled only for locales other than 1033 and 2052.
    int iLocale = 0;
    TLangDict Dict;
};
// File-scope state that RunCatalog sets once before any output, and that Captions then reads;
// captions depend on that order.
TCaptionLang gLang;

// With no --lang both catalog captions are joined, e.g. "Baud" and a different Chinese caption
// give "Baud / " followed by the Chinese. When they are equal or one is empty, the other is shown
// alone. Any other locale looks the key up in Dict and falls back to English when it is missing or
// empty.
QString Captions(const QString &key, const QString &en, const QString &zh)
{
    if (gLang.iLocale == 1033)
        return en;
    if (gLang.iLocale == 2052)
        return zh;
    if (gLang.iLocale != 0) {
        QString t;
        return gLang.Dict.LangLookup(key, &t) && !t.isEmpty() ? t : en;
    }
    if (en.isEmpty() || zh.isEmpty() || en == zh)
        return en.isEmpty() ? zh : en;
    return en + QStringLiteral(" / ") + zh;
}

// When an action has no stored content, the text it is listed as sending is built from its name,
// e.g. RESET gives "AT+RESET[0d]".
QString ActionText(const QString &name, const QString &content)
{
    return content.isEmpty() ? QStringLiteral("AT+%1[0d]").arg(name) : content;
}

// Prints a node's commands first, then each child category followed by its own subtree, indented
// four more spaces than its parent.
void PrintNode(QTextStream &out, const TCatalogSnapshot &snap, const TNode &node, int indent)
{
    const QString pad(indent, QLatin1Char(' '));
    for (int i : node.Cmds) {
        const TrCatalogCmd &o = snap.Cmds().at(i);
        out << pad << "AT+" << o.sWord << (o.bReadOnly ? "  (read-only)" : "") << '\n';
        for (const TrCatalogParam &p : o.Params) {
            out << pad << "    " << p.sName << ": "
                << Captions(GetCmdRowName(o.sWord) + QLatin1Char('-') + p.sName, p.sCaptionEn, p.sCaption) << "  ["
                << EditorShort(p.sType);
            if (!p.Choices.isEmpty())
                out << ": " << p.Choices.join(QLatin1Char(' '));
            out << "]  default \"" << p.sDef << "\"\n";
        }
    }
    for (int i : node.Children) {
        const TrCatalogCatg &c = snap.Catgs().at(i);
        out << pad << c.sName << ": " << Captions(GetCatgRowName(c.sName), c.sCaptionEn, c.sCaption) << (c.bExpanded ? "" : "  (collapsed)")
            << '\n';
        PrintNode(out, snap, NodeOf(c), indent + 4);
    }
}

// Builds the JSON form of a node. Category fields appear only for a real category, caption_shown
// only with --lang, and child categories nest recursively under "categories".
QJsonObject NodeJson(const TCatalogSnapshot &snap, const TNode &node)
{
    QJsonObject obj;
    if (const TrCatalogCatg *c = node.Catg) {
        obj[QStringLiteral("name")] = c->sName;
        obj[QStringLiteral("row")] = GetCatgRowName(c->sName);
        obj[QStringLiteral("caption")] = c->sCaption;
        obj[QStringLiteral("caption_en")] = c->sCaptionEn;
        if (gLang.iLocale)
            obj[QStringLiteral("caption_shown")] = Captions(GetCatgRowName(c->sName), c->sCaptionEn, c->sCaption);
        obj[QStringLiteral("hint")] = c->sHint;
        obj[QStringLiteral("expanded")] = c->bExpanded;
    }
    QJsonArray cmds;
    for (int i : node.Cmds) {
        const TrCatalogCmd &o = snap.Cmds().at(i);
        QJsonArray params;
        for (const TrCatalogParam &p : o.Params) {
            QJsonObject param{
                {QStringLiteral("name"), p.sName},
                {QStringLiteral("caption"), p.sCaption},
                {QStringLiteral("caption_en"), p.sCaptionEn},
                {QStringLiteral("hint"), p.sHint},
                {QStringLiteral("type"), p.sType},
                {QStringLiteral("optional"), p.sOptional},
                {QStringLiteral("choices"), QJsonArray::fromStringList(p.Choices)},
                {QStringLiteral("default"), p.sDef},
            };
            if (gLang.iLocale)
                param[QStringLiteral("caption_shown")] =
                    Captions(GetCmdRowName(o.sWord) + QLatin1Char('-') + p.sName, p.sCaptionEn, p.sCaption);
            params.append(param);
        }
        cmds.append(QJsonObject{{QStringLiteral("command"), o.sWord},
                                {QStringLiteral("row"), GetCmdRowName(o.sWord)},
                                {QStringLiteral("category"), o.sCatg},
                                {QStringLiteral("readonly"), o.bReadOnly},
                                {QStringLiteral("params"), params}});
    }
    obj[QStringLiteral("commands")] = cmds;
    QJsonArray children;
    for (int i : node.Children)
        children.append(NodeJson(snap, NodeOf(snap.Catgs().at(i))));
    obj[QStringLiteral("categories")] = children;
    return obj;
}

int ShowCatalog(TDmDatabase &db, bool json, QTextStream &out)
{
    // The snapshot is held by shared_ptr for the whole print, so the indices in each TNode stay
    // valid while they are used.
    const std::shared_ptr<const TCatalogSnapshot> snap = db.Snapshot();
    const TNode device{nullptr, snap->DeviceCatgs(), {}};
    const TNode topLevel{nullptr, snap->TopCatgs(), {}};
    // The count of query commands is what the text output reports as "N commands" and the JSON as
    // "orders".
    const qsizetype orders = snap->QueryCmds().size();

    if (json) {
        QJsonArray acts;
        for (const TrCatalogAction &a : snap->Actions()) {
            QJsonObject act{{QStringLiteral("name"), a.sName},
                                    {QStringLiteral("caption"), a.sCaption},
                                    {QStringLiteral("caption_en"), a.sCaptionEn},
                                    {QStringLiteral("bold"), a.bBold},
                                    {QStringLiteral("content"), a.sContent},
                                    {QStringLiteral("sends"), ActionText(a.sName, a.sContent)}};
            if (gLang.iLocale)
                act[QStringLiteral("caption_shown")] = Captions(QStringLiteral("btnPfm_") + a.sName, a.sCaptionEn, a.sCaption);
            acts.append(act);
        }
        const QJsonObject root{{QStringLiteral("file"), db.sDbFile()},
                               {QStringLiteral("device"), NodeJson(*snap, device)},
                               {QStringLiteral("top_level"), NodeJson(*snap, topLevel)},
                               {QStringLiteral("orders"), static_cast<int>(orders)},
                               {QStringLiteral("actions"), acts}};
        out << QJsonDocument(root).toJson(QJsonDocument::Indented);
        return cliOk;
    }

    out << "Catalog " << db.sDbFile() << "\n\nDevice\n";
    PrintNode(out, *snap, device, 4);
    // The top-level section is printed only when it has categories, while the JSON always carries
    // "top_level".
    if (!topLevel.Children.isEmpty()) {
        out << "\nTop level (outside the device row)\n";
        PrintNode(out, *snap, topLevel, 4);
    }
    out << "\nActions\n";
    for (const TrCatalogAction &a : snap->Actions())
        out << "    " << a.sName << ": " << Captions(QStringLiteral("btnPfm_") + a.sName, a.sCaptionEn, a.sCaption) << (a.bBold ? " (bold)" : "")
            << "  sends " << ActionText(a.sName, a.sContent) << '\n';
    out << '\n' << orders << " commands\n";
    return cliOk;
}

int CheckFile(TDmDatabase &db, bool json, QTextStream &out)
{
    const QList<TCatalogIssue> issues = CheckCatalog(db);
    int errors = 0;
    int warnings = 0;
    for (const TCatalogIssue &i : issues)
        (i.severity == csError ? errors : warnings)++;

    if (json) {
        QJsonArray arr;
        for (const TCatalogIssue &i : issues)
            arr.append(QJsonObject{{QStringLiteral("severity"),
                                    i.severity == csError ? QStringLiteral("error") : QStringLiteral("warning")},
                                   {QStringLiteral("table"), i.sTable},
                                   {QStringLiteral("row"), i.sRow},
                                   {QStringLiteral("problem"), i.sProblem}});
        out << QJsonDocument(QJsonObject{{QStringLiteral("file"), db.sDbFile()},
                                         {QStringLiteral("errors"), errors},
                                         {QStringLiteral("warnings"), warnings},
                                         {QStringLiteral("issues"), arr}})
                   .toJson(QJsonDocument::Indented);
    } else {
        for (const TCatalogIssue &i : issues)
            out << (i.severity == csError ? "error" : "warning") << ": " << i.sTable
                << (i.sRow.isEmpty() ? QString() : QLatin1Char(' ') + i.sRow) << ": " << i.sProblem << '\n';
        out << db.sDbFile() << ": " << errors << " error(s), " << warnings << " warning(s)\n";
    }
    // Only errors decide the exit status; a file with warnings alone still exits with 0.
    return errors > 0 ? cliFailed : cliOk;
}

int RunCatalog(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString file;
    bool check = false;
    bool json = false;
    QString langArg;
    QString langFile;
    // Options are matched by hand. An option that needs a value but comes last falls to the else
    // branch, so a trailing "--lang" is reported as an unexpected argument.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return cliOk;
        }
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--lang") && i + 1 < args.size()) {
            langArg = args.at(++i);
        } else if (a == QLatin1String("--language-ini") && i + 1 < args.size()) {
            langFile = args.at(++i);
        } else if ((a == QLatin1String("--catalog") || a == QLatin1String("--check")) && i + 1 < args.size()) {
            // --catalog and --check both name the file, so a second one is a usage error. Once
            // --check is seen, the run checks rather than shows.
            if (!file.isEmpty()) {
                err << "mirdo-cli catalog: give one catalog file\n";
                return cliUsage;
            }
            check = check || a == QLatin1String("--check");
            file = args.at(++i);
            if (file.isEmpty()) {
                err << "mirdo-cli catalog: empty file name\n";
                return cliUsage;
            }
        } else {
            err << "mirdo-cli catalog: unexpected argument '" << a << "'\n\n" << kUsage;
            return cliUsage;
        }
    }
    if (file.isEmpty())
        file = ReaderCatalogFile();
    // --language-ini without --lang also enters here; the empty locale then fails to convert, so
    // it is a usage error.
    if (!langArg.isEmpty() || !langFile.isEmpty()) {
        bool ok = false;
        gLang.iLocale = langArg.toInt(&ok, 10);
        if (!ok || gLang.iLocale <= 0 || check) {
            err << "mirdo-cli catalog: --lang takes a locale id such as 1033 or 2052 (not with --check)\n";
            return cliUsage;
        }
        // 1033 and 2052 take the catalog's own columns, so Language.ini is only read for other
        // locales.
        if (gLang.iLocale != 1033 && gLang.iLocale != 2052) {
            if (langFile.isEmpty())
                langFile = GetLanguageIniFile();
            QFile f(langFile);
            if (!f.open(QIODevice::ReadOnly)) {
                err << "mirdo-cli catalog: " << langFile << ": " << f.errorString() << '\n';
                return cliFailed;
            }
            const TrLangFile lf = LangFileParse(f.readAll());
            for (const QString &w : lf.Warnings)
                err << "mirdo-cli catalog: " << w << '\n';
            const int i = lf.IndexOf(gLang.iLocale);
            // A missing section only warns; Dict stays empty, so Captions falls back to English.
            if (i < 0)
                err << "mirdo-cli catalog: " << langFile << " has no section [" << gLang.iLocale
                    << "]; English captions shown\n";
            else
                gLang.Dict = lf.Languages.at(i).Dict;
        }
    }

    try {
        // The catch covers opening the file as well as showing or checking it. Standard output is
        // flushed first, so any partial output comes before the error message.
        TDmDatabase db(file, omReadOnly);
        return check ? CheckFile(db, json, out) : ShowCatalog(db, json, out);
    } catch (const ECatalogError &e) {
        out.flush();
        err << "mirdo-cli catalog: " << e.Message() << '\n';
        return cliFailed;
    }
}

} // namespace

// Registers the verb through a static registrar, so main finds "catalog" by name.
MIRDO_CLI_VERB("catalog", "show or check a command catalog (data.db)", RunCatalog);
