// mirdo-cli catalog: shows a catalog as the parameter grid would, or checks it.

#include "cliverbs.h"

#include "catalog/uCatalogCheck.h"
#include "catalog/uDmDatabase.h"
#include "model/uOrder.h"
#include "support/uPublic.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <memory>
#include <vector>

namespace {

const char *kUsage =
    "Usage: mirdo-cli catalog [--catalog FILE] [--json]\n"
    "       mirdo-cli catalog --check FILE [--json]\n\n"
    "Shows the categories, commands and parameters of a catalog as the parameter\n"
    "grid shows them, and its actions. Without --catalog the program's own catalog\n"
    "is read (data.db, else EthCare.db, beside the programs).\n\n"
    "--check lists every row the program cannot use (invalid names, parameters of\n"
    "unknown commands, categories with a missing or too-deep parent, editor kinds\n"
    "the grid does not fill, ...) and exits with 1 when there is any error.\n"
    "Warnings (missing captions and the like) do not change the exit status.\n\n"
    "The file is opened read-only; nothing is written.\n";

QString Field(const QSqlQuery &q, const QString &column)
{
    const int i = q.record().indexOf(column);
    return i < 0 ? QString() : q.value(i).toString();
}

// One category row of the grid, with what hangs under it.
struct TNode {
    QString sName;
    QString sCaption;
    QString sCaptionEn;
    QString sHint;
    bool bExpanded = true;
    std::vector<TNode *> children;
    std::vector<const TQueryOrder *> commands;
};

// The grid's tree, built the way the grid builds it: categories in catalog
// order, each under the device row (owner "Dev"), under its owner's row when
// that row exists already, else at the top level; then one row per command
// under its category's row (else at the top level), a repeated word skipped.
// Row names compare without letter case.
struct TGridTree {
    std::vector<std::unique_ptr<TNode>> owned;
    TNode device;
    TNode topLevel;
    TOrders orders;

    void Build(TDmDatabase &db)
    {
        QHash<QString, TNode *> catgRows;
        QSqlQuery &q = db.QueryCatgs();
        while (q.next()) {
            const QString name = Field(q, QStringLiteral("catg_name"));
            const QString owner = Field(q, QStringLiteral("catg_own_category"));
            TNode *node = catgRows.value(name.toLower());
            if (node == nullptr) {
                TNode *parent = owner == QLatin1String("Dev") ? &device
                                                              : catgRows.value(owner.toLower(), &topLevel);
                owned.push_back(std::make_unique<TNode>());
                node = owned.back().get();
                node->sName = name;
                parent->children.push_back(node);
                catgRows.insert(name.toLower(), node);
            }
            node->bExpanded = Field(q, QStringLiteral("catg_expand")).toInt() != 0;
            node->sHint = Field(q, QStringLiteral("catg_hint"));
            node->sCaption = Field(q, QStringLiteral("catg_caption"));
            node->sCaptionEn = Field(q, QStringLiteral("catg_caption_en"));
        }
        db.DefQueryOrders(orders);
        QHash<QString, bool> cmdRows;
        for (int i = 0; i < orders.Count(); ++i) {
            const auto *order = static_cast<const TQueryOrder *>(orders.GetItem(i));
            const QString folded = order->sCmdWord().toLower();
            if (cmdRows.contains(folded))
                continue;
            cmdRows.insert(folded, true);
            catgRows.value(order->sCatg.toLower(), &topLevel)->commands.push_back(order);
        }
    }
};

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

QString Captions(const QString &en, const QString &zh)
{
    if (en.isEmpty() || zh.isEmpty() || en == zh)
        return en.isEmpty() ? zh : en;
    return en + QStringLiteral(" / ") + zh;
}

QString ActionText(const QString &name, const QString &content)
{
    return content.isEmpty() ? QStringLiteral("AT+%1[0d]").arg(name) : content;
}

void PrintNode(QTextStream &out, const TNode &node, int indent)
{
    const QString pad(indent, QLatin1Char(' '));
    for (const TQueryOrder *o : node.commands) {
        out << pad << "AT+" << o->sCmdWord() << '\n';
        for (int i = 0; i < o->Params.Count(); ++i) {
            const TOdrParam *p = o->Params.GetItem(i);
            out << pad << "    " << p->sParamName << ": " << Captions(p->sParamCaptionEn, p->sParamCaption) << "  ["
                << EditorShort(p->sParamType);
            const QStringList choices = ParamChoices(p->sParamType, p->sParamOptional);
            if (!choices.isEmpty())
                out << ": " << choices.join(QLatin1Char(' '));
            out << "]  default \"" << p->sParamDef << "\"\n";
        }
    }
    for (const TNode *c : node.children) {
        out << pad << c->sName << ": " << Captions(c->sCaptionEn, c->sCaption)
            << (c->bExpanded ? "" : "  (collapsed)") << '\n';
        PrintNode(out, *c, indent + 4);
    }
}

QJsonObject NodeJson(const TNode &node)
{
    QJsonObject obj;
    if (!node.sName.isEmpty()) {
        obj[QStringLiteral("name")] = node.sName;
        obj[QStringLiteral("row")] = TDmDatabase::GetCatgRowName(node.sName);
        obj[QStringLiteral("caption")] = node.sCaption;
        obj[QStringLiteral("caption_en")] = node.sCaptionEn;
        obj[QStringLiteral("hint")] = node.sHint;
        obj[QStringLiteral("expanded")] = node.bExpanded;
    }
    QJsonArray cmds;
    for (const TQueryOrder *o : node.commands) {
        QJsonArray params;
        for (int i = 0; i < o->Params.Count(); ++i) {
            const TOdrParam *p = o->Params.GetItem(i);
            params.append(QJsonObject{
                {QStringLiteral("name"), p->sParamName},
                {QStringLiteral("caption"), p->sParamCaption},
                {QStringLiteral("caption_en"), p->sParamCaptionEn},
                {QStringLiteral("hint"), p->sParamHint},
                {QStringLiteral("type"), p->sParamType},
                {QStringLiteral("optional"), p->sParamOptional},
                {QStringLiteral("choices"), QJsonArray::fromStringList(ParamChoices(p->sParamType, p->sParamOptional))},
                {QStringLiteral("default"), p->sParamDef},
            });
        }
        cmds.append(QJsonObject{{QStringLiteral("command"), o->sCmdWord()},
                                {QStringLiteral("row"), TQueryOrder::GetCmdRowName(o->sCmdWord())},
                                {QStringLiteral("category"), o->sCatg},
                                {QStringLiteral("params"), params}});
    }
    obj[QStringLiteral("commands")] = cmds;
    QJsonArray children;
    for (const TNode *c : node.children)
        children.append(NodeJson(*c));
    obj[QStringLiteral("categories")] = children;
    return obj;
}

int ShowCatalog(TDmDatabase &db, bool json, QTextStream &out)
{
    TGridTree tree;
    tree.Build(db);

    struct TAction {
        QString sName, sCaption, sCaptionEn, sContent;
        bool bBold;
    };
    std::vector<TAction> actions;
    QSqlQuery &q = db.QueryPfm();
    while (q.next())
        actions.push_back({Field(q, QStringLiteral("pfm_name")), Field(q, QStringLiteral("pfm_caption")),
                           Field(q, QStringLiteral("pfm_caption_en")), Field(q, QStringLiteral("pfm_content")),
                           Field(q, QStringLiteral("pfm_bolda")).toInt() == 1});

    if (json) {
        QJsonArray acts;
        for (const TAction &a : actions)
            acts.append(QJsonObject{{QStringLiteral("name"), a.sName},
                                    {QStringLiteral("caption"), a.sCaption},
                                    {QStringLiteral("caption_en"), a.sCaptionEn},
                                    {QStringLiteral("bold"), a.bBold},
                                    {QStringLiteral("content"), a.sContent},
                                    {QStringLiteral("sends"), ActionText(a.sName, a.sContent)}});
        const QJsonObject root{{QStringLiteral("file"), db.sDbFile()},
                               {QStringLiteral("device"), NodeJson(tree.device)},
                               {QStringLiteral("top_level"), NodeJson(tree.topLevel)},
                               {QStringLiteral("orders"), tree.orders.Count()},
                               {QStringLiteral("actions"), acts}};
        out << QJsonDocument(root).toJson(QJsonDocument::Indented);
        return cliOk;
    }

    out << "Catalog " << db.sDbFile() << "\n\nDevice\n";
    PrintNode(out, tree.device, 4);
    if (!tree.topLevel.children.empty() || !tree.topLevel.commands.empty()) {
        out << "\nTop level (outside the device row)\n";
        PrintNode(out, tree.topLevel, 4);
    }
    out << "\nActions\n";
    for (const TAction &a : actions)
        out << "    " << a.sName << ": " << Captions(a.sCaptionEn, a.sCaption) << (a.bBold ? " (bold)" : "")
            << "  sends " << ActionText(a.sName, a.sContent) << '\n';
    out << '\n' << tree.orders.Count() << " commands\n";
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
    return errors > 0 ? cliFailed : cliOk;
}

int RunCatalog(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QString file;
    bool check = false;
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return cliOk;
        }
        if (a == QLatin1String("--json")) {
            json = true;
        } else if ((a == QLatin1String("--catalog") || a == QLatin1String("--check")) && i + 1 < args.size()) {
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
        file = TDmDatabase::ChooseDbFile(GetDataDbFile(), GetEthCareDbFile());

    try {
        TDmDatabase db(file, omReadOnly);
        return check ? CheckFile(db, json, out) : ShowCatalog(db, json, out);
    } catch (const ECatalogError &e) {
        out.flush();
        err << "mirdo-cli catalog: " << e.Message() << '\n';
        return cliFailed;
    }
}

} // namespace

MIRDO_CLI_VERB("catalog", "show or check a command catalog (data.db)", RunCatalog);
