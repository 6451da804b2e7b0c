/*
 * Reads the five catalog tables into plain rows, then Derive works out what readers use. That
 * covers each category's placement, child list and command list, which command of a word is read,
 * each command's parameters, and the query order. Read and FromRows both end in Derive, so the
 * derived fields always match the rows. The tolerant Read lists unreadable tables instead of
 * throwing and leaves their rows empty. DefQueryOrders turns the derived order into query orders.
 */
#include "catalog/uCatalogSnapshot.h"

#include "catalog/uDmDatabase.h"
#include "model/uOrder.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <array>
#include <optional>

namespace {

// Column positions are looked up once per table; a missing column (an older
// catalog opened read-only) reads as the empty text.
class TColumns {
public:
    // Copies the record once so each column index is looked up by name; indexOf gives -1 for an
    // absent column, which Text and Number read as empty text and 0.
    explicit TColumns(const QSqlQuery &AQuery) : FRec(AQuery.record()) {}
    int operator()(const char *AsName) const { return FRec.indexOf(QLatin1String(AsName)); }

private:
    QSqlRecord FRec;
};

QString Text(const QSqlQuery &AQuery, int AiIndex)
{
    return AiIndex < 0 ? QString() : AQuery.value(AiIndex).toString();
}

double Number(const QSqlQuery &AQuery, int AiIndex)
{
    return AiIndex < 0 ? 0.0 : AQuery.value(AiIndex).toDouble();
}

// next() also ends on a failing read: that is no complete table.
void CheckWalked(const QSqlQuery &AQuery, const QString &AsDbFile, const QString &AsTable)
{
    if (AQuery.lastError().isValid())
        throw ECatalogError(AQuery.lastError().text(), AsDbFile, QStringLiteral("reading table %1").arg(AsTable));
}

// Runs one table's read; with AErrors a failure is listed there instead of thrown.
template <typename F> void ReadTable(const QString &AsTable, QList<TrCatalogTableError> *AErrors, F ABody)
{
    // Without an error list, the exception reaches the caller of Read. With one, the table's
    // member keeps its empty default, because each body assigns its rows only after a complete
    // walk.
    if (!AErrors) {
        ABody();
        return;
    }
    try {
        ABody();
    } catch (const ECatalogError &e) {
        AErrors->append({AsTable, e.sEngineMsg()});
    }
}

// "catg_expand" opens the category when it is a whole number other than 0.
bool ExpandOf(const QString &AsExpand)
{
    bool ok = false;
    // For example, " 2 " and "-1" open the category, while "0", "yes" and the empty text do not.
    const int v = AsExpand.trimmed().toInt(&ok);
    return ok && v != 0;
}

// A command's place in the query order: the orders of its categories from the
// top level down, unused levels empty (an empty level sorts first, so a
// category's own commands come before those of its sub-categories), then the
// command's order, its first parameter's order (none sorts first) and its word.
struct TCmdKey {
    std::array<std::optional<double>, kMaxCatgDepth> Levels;
    double dCmdOrder = 0;
    std::optional<double> FirstParam;
    QString sWord;

    bool operator<(const TCmdKey &o) const
    {
        // std::array compares the levels lexicographically, and an empty optional is less than any
        // value. Commands under a top category of order 2 all sort before those under one of order
        // 10. Ties fall to the command order, then the first parameter's order, then the word.
        if (Levels != o.Levels)
            return Levels < o.Levels;
        if (dCmdOrder != o.dCmdOrder)
            return dCmdOrder < o.dCmdOrder;
        if (FirstParam != o.FirstParam)
            return FirstParam < o.FirstParam;
        return sWord < o.sWord;
    }
};

} // namespace

TCatalogSnapshot TCatalogSnapshot::Read(TDmDatabase &ADb)
{
    return ReadFile(ADb, nullptr);
}

TCatalogSnapshot TCatalogSnapshot::Read(TDmDatabase &ADb, QList<TrCatalogTableError> &AErrors)
{
    return ReadFile(ADb, &AErrors);
}

TCatalogSnapshot TCatalogSnapshot::ReadFile(TDmDatabase &ADb, QList<TrCatalogTableError> *AErrors)
{
    TCatalogSnapshot s;
    // The file name goes into every read error that CheckWalked raises.
    s.FDbFile = ADb.sDbFile();
    const QString &file = s.FDbFile;

    ReadTable(QStringLiteral("category"), AErrors, [&] {
        QList<TrCatalogCatg> rows;
        // Sorted by owner name, then catg_order: the catalog order PlaceCategories expects, since
        // the grid makes rows in it.
        QSqlQuery &q = ADb.QueryRows(QStringLiteral("category"),
                                     QStringLiteral("\"catg_own_category\" ASC, \"catg_order\" ASC"));
        const TColumns col(q);
        const int iName = col("catg_name"), iCaption = col("catg_caption"), iCaptionEn = col("catg_caption_en"),
                  iHint = col("catg_hint"), iOwner = col("catg_own_category"), iOrder = col("catg_order"),
                  iExpand = col("catg_expand");
        while (q.next()) {
            TrCatalogCatg c;
            c.sName = Text(q, iName);
            c.sCaption = Text(q, iCaption);
            c.sCaptionEn = Text(q, iCaptionEn);
            c.sHint = Text(q, iHint);
            c.sOwner = Text(q, iOwner);
            c.sExpand = Text(q, iExpand);
            c.dOrder = Number(q, iOrder);
            rows.append(std::move(c));
        }
        CheckWalked(q, file, QStringLiteral("category"));
        // Releases the result set before the next table is queried.
        q.finish();
        s.FCatgs = std::move(rows);
    });

    ReadTable(QStringLiteral("cmd"), AErrors, [&] {
        QList<TrCatalogCmd> rows;
        QSqlQuery &q = ADb.QueryRows(QStringLiteral("cmd"));
        const TColumns col(q);
        const int iName = col("cmd_name"), iCatg = col("cmd_own_category"), iOrder = col("cmd_order"),
                  iReadOnly = col("cmd_readonly");
        while (q.next()) {
            TrCatalogCmd c;
            c.sWord = Text(q, iName);
            c.sCatg = Text(q, iCatg);
            c.dOrder = Number(q, iOrder);
            // Any nonzero number marks the command read-only; a missing column reads as 0,
            // writable.
            c.bReadOnly = Number(q, iReadOnly) != 0;
            rows.append(std::move(c));
        }
        CheckWalked(q, file, QStringLiteral("cmd"));
        q.finish();
        s.FCmds = std::move(rows);
    });

    ReadTable(QStringLiteral("param"), AErrors, [&] {
        QList<TrCatalogParam> rows;
        QSqlQuery &q = ADb.QueryRows(QStringLiteral("param"));
        const TColumns col(q);
        const int iId = col("param_id"), iName = col("param_name"), iCaption = col("param_caption"),
                  iCaptionEn = col("param_caption_en"), iHint = col("param_hint"), iType = col("param_type"),
                  iOptional = col("param_optional"), iDef = col("param_def"), iOwnCmd = col("param_own_cmd"),
                  iOrder = col("param_order");
        while (q.next()) {
            TrCatalogParam p;
            // A missing id column gives 0 for every row.
            p.iId = iId < 0 ? 0 : q.value(iId).toLongLong();
            p.sName = Text(q, iName);
            p.sCaption = Text(q, iCaption);
            p.sCaptionEn = Text(q, iCaptionEn);
            p.sHint = Text(q, iHint);
            p.sType = Text(q, iType);
            p.sOptional = Text(q, iOptional);
            p.sDef = Text(q, iDef);
            p.sOwnCmd = Text(q, iOwnCmd);
            p.dOrder = Number(q, iOrder);
            rows.append(std::move(p));
        }
        CheckWalked(q, file, QStringLiteral("param"));
        q.finish();
        s.FParams = std::move(rows);
    });

    ReadTable(QStringLiteral("perform"), AErrors, [&] {
        QList<TrCatalogAction> rows;
        QSqlQuery &q = ADb.QueryRows(QStringLiteral("perform"), QStringLiteral("\"pfm_order\""));
        const TColumns col(q);
        const int iName = col("pfm_name"), iCaption = col("pfm_caption"), iCaptionEn = col("pfm_caption_en"),
                  iContent = col("pfm_content"), iBold = col("pfm_bolda"), iOrder = col("pfm_order");
        while (q.next()) {
            TrCatalogAction a;
            a.sName = Text(q, iName);
            a.sCaption = Text(q, iCaption);
            a.sCaptionEn = Text(q, iCaptionEn);
            a.sContent = Text(q, iContent);
            // Bold only when the text converts to the integer 1.
            a.bBold = Text(q, iBold).toInt() == 1;
            a.dOrder = Number(q, iOrder);
            rows.append(std::move(a));
        }
        CheckWalked(q, file, QStringLiteral("perform"));
        q.finish();
        s.FActions = std::move(rows);
    });

    ReadTable(QStringLiteral("option"), AErrors, [&] {
        QHash<QString, TrCatalogOption> rows;
        QSqlQuery &q = ADb.QueryRows(QStringLiteral("option"));
        const TColumns col(q);
        const int iKey = col("opt_key"), iValue = col("opt_value"), iCaption = col("opt_caption"),
                  iType = col("opt_type");
        while (q.next())
            rows.insert(Text(q, iKey), TrCatalogOption{Text(q, iValue), Text(q, iCaption), Text(q, iType)});
        CheckWalked(q, file, QStringLiteral("option"));
        q.finish();
        s.FOptions = std::move(rows);
    });

    // Derive runs on whatever was read, even when some tables failed.
    s.Derive();
    return s;
}

TCatalogSnapshot TCatalogSnapshot::FromRows(QList<TrCatalogCatg> ACatgs, QList<TrCatalogCmd> ACmds,
                                            QList<TrCatalogParam> AParams, QList<TrCatalogAction> AActions,
                                            QHash<QString, TrCatalogOption> AOptions)
{
    TCatalogSnapshot s;
    s.FCatgs = std::move(ACatgs);
    s.FCmds = std::move(ACmds);
    s.FParams = std::move(AParams);
    s.FActions = std::move(AActions);
    s.FOptions = std::move(AOptions);
    s.Derive();
    return s;
}

int TCatalogSnapshot::CatgRowIndex(int AiCatg) const
{
    // Maps a category to the one whose grid row it uses: itself, or for a case variant the first
    // category of that key; an out-of-range index gives -1.
    if (AiCatg < 0 || AiCatg >= FCatgs.size())
        return -1;
    const TrCatalogCatg &c = FCatgs.at(AiCatg);
    return c.Placement.Place == cpSharedRow ? c.Placement.iParent : AiCatg;
}

void TCatalogSnapshot::Derive()
{
    // Categories: where each goes, and the tree of rows.
    QList<TrCatgLink> links;
    links.reserve(FCatgs.size());
    // Built in FCatgs order, so placement indices match category indices.
    for (const TrCatalogCatg &c : std::as_const(FCatgs))
        links.append({c.sName, c.sOwner});
    const QList<TrCatgPlacement> placed = PlaceCategories(links);
    FCatgByName.clear();
    FDeviceCatgs.clear();
    FTopCatgs.clear();
    for (int i = 0; i < FCatgs.size(); ++i) {
        TrCatalogCatg &c = FCatgs[i];
        c.Placement = placed.at(i);
        c.bExpanded = ExpandOf(c.sExpand);
        c.Children.clear();
        c.Cmds.clear();
        // Keeps the first category of each exact name, as byName does in PlaceCategories.
        if (!FCatgByName.contains(c.sName))
            FCatgByName.insert(c.sName, i);
    }
    // Shared-row categories join no list, because their row is the earlier category's. A
    // cpParent's iParent already indexes a row-making category, so CatgRowIndex returns it
    // unchanged. Children are appended in catalog order.
    for (int i = 0; i < FCatgs.size(); ++i) {
        const TrCatgPlacement &p = FCatgs.at(i).Placement;
        if (p.Place == cpDevice)
            FDeviceCatgs.append(i);
        else if (p.Place == cpParent)
            FCatgs[CatgRowIndex(p.iParent)].Children.append(i);
        else if (IsTopLevelPlace(p.Place))
            FTopCatgs.append(i);
    }

    // Commands: the first of a word is the one read.
    FCmdByWord.clear();
    for (int i = 0; i < FCmds.size(); ++i) {
        TrCatalogCmd &c = FCmds[i];
        c.Params.clear();
        c.iRowCatg = -1;
        c.bOwnRow = false;
        c.iCatg = CatgIndex(c.sCatg);
        const bool first = !FCmdByWord.contains(c.sWord);
        if (first)
            FCmdByWord.insert(c.sWord, i);
        // A command is read only if it is the first with its exact word, the word is not empty,
        // and its category was found and lies within the read depth. Later duplicates stay in
        // FCmds but get no query order.
        c.bRead = first && !c.sWord.isEmpty() && c.iCatg >= 0 && FCatgs.at(c.iCatg).Placement.bCmdsRead;
    }

    // Parameters: editor and choices parsed once; each command gets its named
    // ones in parameter order, the first of equal names.
    for (TrCatalogParam &p : FParams) {
        p.Editor = CellEditorOf(p.sType);
        p.Choices = ParamChoices(p.Editor, p.sOptional);
    }
    {
        QList<int> byParamOrder;
        byParamOrder.reserve(FParams.size());
        for (int i = 0; i < FParams.size(); ++i)
            byParamOrder.append(i);
        // A stable sort, so parameters with equal param_order keep table order. In this order, the
        // first of equal names per command is kept, and rows with no name or no known command are
        // dropped.
        std::stable_sort(byParamOrder.begin(), byParamOrder.end(),
                         [this](int a, int b) { return FParams.at(a).dOrder < FParams.at(b).dOrder; });
        QSet<QPair<int, QString>> taken;
        for (int i : std::as_const(byParamOrder)) {
            const TrCatalogParam &p = FParams.at(i);
            const int cmd = CmdIndex(p.sOwnCmd);
            if (cmd < 0 || p.sName.isEmpty() || taken.contains({cmd, p.sName}))
                continue;
            taken.insert({cmd, p.sName});
            // Each command holds copies of its parameters in parameter order.
            FCmds[cmd].Params.append(p);
        }
    }

    // The query order.
    QList<QPair<TCmdKey, int>> keyed;
    for (int i = 0; i < FCmds.size(); ++i) {
        const TrCatalogCmd &c = FCmds.at(i);
        if (!c.bRead)
            continue;
        TCmdKey key;
        QList<double> up; // own category first
        // Collects category orders from the command's own category upward, at most kMaxCatgDepth
        // of them. It stops at a category owned by Dev or when an owner is not found.
        for (int k = c.iCatg; k >= 0 && up.size() < kMaxCatgDepth;) {
            const TrCatalogCatg &catg = FCatgs.at(k);
            up.append(catg.dOrder);
            if (catg.sOwner == gsTopOwner)
                break;
            k = CatgIndex(catg.sOwner);
        }
        // Reversed so the top-level order comes first. For example, own order 7 under a top
        // category of order 2 gives up (7, 2) and Levels (2, 7, none, none, none).
        for (qsizetype l = 0; l < up.size(); ++l)
            key.Levels[static_cast<size_t>(l)] = up.at(up.size() - 1 - l);
        key.dCmdOrder = c.dOrder;
        if (!c.Params.isEmpty())
            key.FirstParam = c.Params.first().dOrder;
        key.sWord = c.sWord;
        keyed.append({std::move(key), i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    FQueryCmds.clear();
    QSet<QString> rowKeys;
    for (const auto &[key, i] : std::as_const(keyed)) {
        FQueryCmds.append(i);
        TrCatalogCmd &c = FCmds[i];
        c.iRowCatg = CatgRowIndex(c.iCatg);
        // Grid rows match words by RowNameKey. In query order, the first word of each key owns the
        // row and joins its category row's Cmds; later case variants get a query order but no row.
        // A read command always has a found category, so iRowCatg is valid here.
        c.bOwnRow = !rowKeys.contains(RowNameKey(c.sWord));
        if (c.bOwnRow) {
            rowKeys.insert(RowNameKey(c.sWord));
            FCatgs[c.iRowCatg].Cmds.append(i);
        }
    }
}

void TCatalogSnapshot::DefQueryOrders(TOrders &AOrders) const
{
    // Replaces any orders present. Each read command becomes one query order in FQueryCmds order,
    // carrying its parameters in their derived order.
    AOrders.Clear();
    for (int i : FQueryCmds) {
        const TrCatalogCmd &c = FCmds.at(i);
        TQueryOrder *order = AOrders.AddQuery(c.sWord);
        order->sCatg = c.sCatg;
        for (const TrCatalogParam &src : c.Params) {
            TOdrParam *p = order->Params.Add();
            p->sParamName = src.sName;
            p->sParamCaption = src.sCaption;
            p->sParamCaptionEn = src.sCaptionEn;
            p->sParamHint = src.sHint;
            p->sParamType = src.sType;
            p->sParamOptional = src.sOptional;
            p->SetByIndex(-1, src.sDef);
            p->sParamOwnCmd = src.sOwnCmd;
        }
    }
}
