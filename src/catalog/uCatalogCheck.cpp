/*
 * Turns a catalog snapshot, plus the tables that could not be read, into a list of issues. Each
 * issue names its table, its row key and the problem in one sentence. CheckCatalog on a database
 * first probes the file as a whole. It then reads a tolerant snapshot and hands both to a
 * TChecker. Run reports unreadable tables, then checks actions, categories, commands and
 * parameters in that order, taking placement, depth and row sharing from the snapshot's derived
 * fields. CheckCommands must run before CheckParams, because it fills the folded command map that
 * the parameter messages look up.
 */
#include "catalog/uCatalogCheck.h"

#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace {

// The category table's name; it is used both to spot that table's read error and as the table of
// every category issue.
const QString kCatgTable = QStringLiteral("category");

// Reports what the snapshot shows: every reader places and reads the rows by
// the same rules, so what is said here is what the grid and the orders do.
class TChecker {
public:
    // Holds references only, so the snapshot and the error list must outlive the checker;
    // CheckCatalog builds it and calls Run in one expression.
    TChecker(const TCatalogSnapshot &snap, const QList<TrCatalogTableError> &tableErrors)
        : FSnap(snap)
        , FTableErrors(tableErrors)
    {
    }

    QList<TCatalogIssue> Run()
    {
        // A table that fails to read leaves its list in the snapshot empty. The flags keep the
        // checks that depend on categories or actions from running on those empty lists.
        bool catgsRead = true;
        bool pfmRead = true;
        for (const TrCatalogTableError &e : FTableErrors) {
            // The options are not the check's business: the program fills them in.
            if (e.sTable == QLatin1String("option"))
                continue;
            catgsRead = catgsRead && e.sTable != kCatgTable;
            pfmRead = pfmRead && e.sTable != QLatin1String("perform");
            // Each unreadable table other than option yields one error with the engine's message;
            // the checks still run on whatever the other tables gave.
            Add(csError, e.sTable, QString(), QStringLiteral("cannot be read: %1").arg(e.sEngineMsg));
        }
        if (pfmRead)
            CheckActions();
        if (catgsRead)
            CheckCategories();
        CheckCommands(catgsRead);
        CheckParams();
        return FIssues;
    }

private:
    // Issues are appended in the order the checks find them, unsorted and unmerged, so one row can
    // carry several issues.
    void Add(TCatalogSeverity sev, const QString &table, const QString &row, const QString &problem)
    {
        FIssues.append(TCatalogIssue{sev, table, row, problem});
    }

    void CheckActions()
    {
        const QString table = QStringLiteral("perform");
        QHash<QString, QString> seen;
        for (const TrCatalogAction &a : FSnap.Actions()) {
            if (!IsValidRowName(a.sName))
                Add(csError, table, a.sName,
                    QStringLiteral("invalid action name: it names the button btnPfm_%1, so only letters, "
                                   "digits and _ may be used").arg(a.sName));
            // Action collisions are found with full Unicode lower-casing (toLower), not the
            // ASCII-only RowNameKey used for grid rows.
            const QString folded = a.sName.toLower();
            // seen maps each folded name to the first action that had it, and later ones are
            // reported against it. For example, Start followed by START gives one error on START
            // that names Start.
            if (seen.contains(folded))
                Add(csError, table, a.sName,
                    QStringLiteral("differs from action '%1' only in letter case; their buttons collide")
                        .arg(seen.value(folded)));
            else
                seen.insert(folded, a.sName);
            if (a.sCaptionEn.isEmpty())
                Add(csWarning, table, a.sName, QStringLiteral("has no English caption (pfm_caption_en)"));
        }
    }

    // Why a category's commands are not read, or why the grid shows it at the
    // top level; a message says "top level" exactly when the grid puts it there.
    void CheckOwner(const TrCatalogCatg &c, const QHash<QString, QString> &byFolded)
    {
        const TrCatgPlacement &p = c.Placement;
        const bool top = IsTopLevelPlace(p.Place);
        const QString atTop = top ? QStringLiteral("; the grid shows it at the top level") : QString();
        const auto add = [&](const QString &msg) { Add(csError, kCatgTable, c.sName, msg); };
        // The commands are joined by exact owner names, so the owner must exist under its exact
        // name. byFolded then tells a case-only mismatch from a missing owner. A missing owner
        // means no row has its key, so the placement is cpTopMissingParent and that message can
        // always say top level.
        bool exactOwner = false;
        for (const TrCatalogCatg &o : FSnap.Catgs())
            exactOwner = exactOwner || o.sName == c.sOwner;
        if (!exactOwner) {
            if (byFolded.contains(RowNameKey(c.sOwner)))
                add(QStringLiteral("owner '%1' matches category '%2' only when letter case is ignored; its "
                                   "commands are never read%3")
                        .arg(c.sOwner, byFolded.value(RowNameKey(c.sOwner)), atTop));
            else
                add(QStringLiteral("owned by missing category '%1'; the grid shows it at the top level "
                                   "and its commands are never read").arg(c.sOwner));
            return;
        }
        // With the owner present, iDepth from PlaceCategories picks the message. -2 quotes the
        // loop text, e.g. "A -> B -> A". -1 means a category higher up is missing. A depth of 6
        // says only 5 levels are read. The last branch is reached only with a depth from 1 to
        // kMaxCatgDepth at the top level, which here can only be cpTopParentLater.
        if (p.iDepth == -2)
            add(QStringLiteral("its owners never reach Dev (%1); its commands are never read%2").arg(p.sLoop, atTop));
        else if (p.iDepth == -1)
            add(QStringLiteral("its owners never reach Dev (a category above it is missing); its commands are "
                               "never read%1").arg(atTop));
        else if (p.iDepth > kMaxCatgDepth)
            add(QStringLiteral("is %1 levels below Dev; only %2 levels are read, so its commands never reach "
                               "the device%3").arg(p.iDepth).arg(kMaxCatgDepth).arg(atTop));
        else if (top)
            add(QStringLiteral("comes before its parent '%1' in the catalog order (by owner name, then "
                               "catg_order), so the grid shows it at the top level; give '%1' a name "
                               "that sorts after 'Dev'").arg(c.sOwner));
    }

    void CheckCategories()
    {
        const QString &table = kCatgTable;
        const QList<TrCatalogCatg> &catgs = FSnap.Catgs();
        // Keeps the first category name of each ASCII-folded key, the name whose row a later case
        // variant shares; CheckOwner uses the same map.
        QHash<QString, QString> byFolded; // row key -> first name
        for (const TrCatalogCatg &c : catgs)
            if (!byFolded.contains(RowNameKey(c.sName)))
                byFolded.insert(RowNameKey(c.sName), c.sName);

        QSet<QString> reported;
        for (const TrCatalogCatg &c : catgs) {
            const TrCatgPlacement &p = c.Placement;
            const QString folded = RowNameKey(c.sName);
            if (!IsValidRowName(c.sName))
                Add(csError, table, c.sName,
                    QStringLiteral("invalid category name: it names the grid row cxGrid_Catg_%1, so only letters, "
                                   "digits and _ may be used").arg(c.sName));
            // Every later case variant is cpSharedRow, but reported lets only the first of them
            // raise the error. With Abc, ABC and abc in that order, only ABC is reported, against
            // Abc.
            if (p.Place == cpSharedRow && !reported.contains(folded)) {
                reported.insert(folded);
                Add(csError, table, c.sName,
                    QStringLiteral("differs from category '%1' only in letter case; both share one grid row")
                        .arg(byFolded.value(folded)));
            }
            // Categories owned by Dev hang under the device row and need no owner check.
            if (c.sOwner != gsTopOwner)
                CheckOwner(c, byFolded);
            if (c.sName == gsTopOwner)
                Add(csError, table, c.sName,
                    QStringLiteral("a category may not be named Dev: that name marks the top level"));
            if (c.sCaptionEn.isEmpty())
                Add(csWarning, table, c.sName, QStringLiteral("has no English caption (catg_caption_en)"));
            if (c.sCaption.isEmpty())
                Add(csWarning, table, c.sName, QStringLiteral("has no Chinese caption (catg_caption)"));
        }
    }

    void CheckCommands(bool catgsRead)
    {
        const QString table = QStringLiteral("cmd");
        QHash<QString, QString> byFolded;
        for (const TrCatalogCmd &c : FSnap.Cmds()) {
            const QString &name = c.sWord;
            // FCmdFolded is keyed by full lower-casing; a later word with the same folded form
            // replaces the earlier entry.
            FCmdFolded.insert(name.toLower(), name);
            if (!IsValidRowName(name))
                Add(csError, table, name,
                    QStringLiteral("invalid command word: it names the grid row cxGrid_Cmd_%1, so only letters, "
                                   "digits and _ may be used").arg(name));
            const QString folded = RowNameKey(name);
            // Grid rows are matched by RowNameKey, so a word equal to an earlier one but for ASCII
            // case is reported against the earlier word in table order.
            if (byFolded.contains(folded))
                Add(csError, table, name,
                    QStringLiteral("differs from command '%1' only in letter case; only one of them gets a grid row")
                        .arg(byFolded.value(folded)));
            else
                byFolded.insert(folded, name);
        }
        // Without readable categories, every command would look like it belonged to a missing
        // category, so membership is not checked.
        if (!catgsRead)
            return;
        for (const TrCatalogCmd &c : FSnap.Cmds()) {
            // A negative iCatg means the snapshot found no category under the command's category
            // name. Otherwise the category's bCmdsRead decides, and it is false for loops, missing
            // owners and depths over kMaxCatgDepth.
            if (c.iCatg < 0)
                Add(csError, table, c.sWord,
                    QStringLiteral("belongs to missing category '%1'; it is never read").arg(c.sCatg));
            else if (!FSnap.Catgs().at(c.iCatg).Placement.bCmdsRead)
                Add(csError, table, c.sWord,
                    QStringLiteral("its category '%1' is not within %2 levels below Dev; it is never read")
                        .arg(c.sCatg).arg(kMaxCatgDepth));
        }
    }

    void CheckParams()
    {
        const QString table = QStringLiteral("param");
        QSet<QString> seen;
        QSet<QString> withParams;
        for (const TrCatalogParam &p : FSnap.ParamRows()) {
            // The key names the row in every message and in the duplicate test. It is the owner
            // command and the name, e.g. SET.speed, or the id when the name is empty, e.g.
            // SET.#12.
            const QString key = p.sName.isEmpty() ? QStringLiteral("%1.#%2").arg(p.sOwnCmd).arg(p.iId)
                                                  : QStringLiteral("%1.%2").arg(p.sOwnCmd, p.sName);
            // Each continue stops a row at its first blocking problem, so ownerless, unknown-owner
            // and unnamed rows get no further checks.
            if (p.sOwnCmd.isEmpty()) {
                Add(csError, table, key, QStringLiteral("belongs to no command (param_own_cmd is empty)"));
                continue;
            }
            if (FSnap.CmdIndex(p.sOwnCmd) < 0) {
                // CmdIndex found no command under this word. A hit in FCmdFolded means an existing
                // command differs from it only in letter case.
                const QString other = FCmdFolded.value(p.sOwnCmd.toLower());
                Add(csError, table, key,
                    other.isEmpty()
                        ? QStringLiteral("belongs to unknown command '%1'").arg(p.sOwnCmd)
                        : QStringLiteral("belongs to unknown command '%1' (command '%2' differs in letter case)")
                              .arg(p.sOwnCmd, other));
                continue;
            }
            // Marked before the name test, so any parameter row naming an existing command counts
            // against the no-parameters warning below, named or not.
            withParams.insert(p.sOwnCmd);
            if (p.sName.isEmpty()) {
                Add(csError, table, key, QStringLiteral("has no name (param_name); it is never read"));
                continue;
            }
            // Every repeat of a key after the first is reported, once per repeated row; the
            // snapshot keeps only the first of equal names in parameter order.
            if (seen.contains(key))
                Add(csError, table, key,
                    QStringLiteral("appears twice in command %1; only one of the rows is read").arg(p.sOwnCmd));
            seen.insert(key);
            // Only a warning: a bad parameter name spoils a translation key, not a grid row.
            if (!IsValidRowName(p.sName))
                Add(csWarning, table, key,
                    QStringLiteral("name is part of the translation key cxGrid_Cmd_%1-%2; use letters, digits "
                                   "and _").arg(p.sOwnCmd, p.sName));
            if (p.Editor == ceOther) {
                Add(csError, table, key,
                    QStringLiteral("editor kind '%1' is not one the grid fills (%2, %3, %4)")
                        .arg(p.sType, gsEditorCombo, gsEditorRadio, gsEditorText));
            } else if (p.Editor != ceText) {
                if (p.Choices.isEmpty())
                    Add(csWarning, table, key, QStringLiteral("lists no choices (param_optional)"));
                else if (p.Editor == ceRadio && !p.sDef.isEmpty() && !p.Choices.contains(p.sDef))
                    Add(csWarning, table, key,
                        QStringLiteral("default '%1' is not one of the choices %2")
                            .arg(p.sDef, p.Choices.join(QLatin1Char(','))));
            }
            if (p.sCaptionEn.isEmpty())
                Add(csWarning, table, key, QStringLiteral("has no English caption (param_caption_en)"));
        }
        // withParams holds exact command words, so only parameters naming a command exactly keep
        // it from this warning.
        for (const TrCatalogCmd &c : FSnap.Cmds())
            if (!withParams.contains(c.sWord))
                Add(csWarning, QStringLiteral("cmd"), c.sWord, QStringLiteral("has no parameters; its row has no cells"));
        // Choices are there to be picked; on a command that is never set they
        // only suggest an edit the grid will not take.
        for (const TrCatalogCmd &c : FSnap.Cmds()) {
            // For each read-only command, every parameter that has a combo or radio editor or any
            // parsed choices raises its own warning, so one command can collect several.
            if (!c.bReadOnly)
                continue;
            for (const TrCatalogParam &p : FSnap.ParamRows())
                if (p.sOwnCmd == c.sWord && (p.Editor == ceCombo || p.Editor == ceRadio || !p.Choices.isEmpty()))
                    Add(csWarning, QStringLiteral("cmd"), c.sWord,
                        QStringLiteral("is read-only (cmd_readonly) but its parameter '%1' offers choices (%2)")
                            .arg(p.sName, p.sType));
        }
    }

    const TCatalogSnapshot &FSnap;
    const QList<TrCatalogTableError> &FTableErrors;
    QList<TCatalogIssue> FIssues;
    // Filled by CheckCommands and read by CheckParams only to hint at a case mismatch.
    QHash<QString, QString> FCmdFolded; // lower-case word -> word
};

} // namespace

QList<TCatalogIssue> CheckCatalog(const TCatalogSnapshot &ASnap, const QList<TrCatalogTableError> &ATableErrors)
{
    // With the default empty error list, every table is taken as read.
    return TChecker(ASnap, ATableErrors).Run();
}

QList<TCatalogIssue> CheckCatalog(TDmDatabase &ADb)
{
    // A file that is no database at all is one problem, not one per table.
    try {
        // Walking the schema table forces the engine to read the file, so a file that is not a
        // database fails here once instead of once per table.
        QSqlQuery &q = ADb.QueryTable(QStringLiteral("sqlite_master"));
        while (q.next()) {
        }
    } catch (const ECatalogError &e) {
        return {TCatalogIssue{csError, QStringLiteral("file"), QString(),
                              QStringLiteral("cannot be read as a catalog: %1").arg(e.sEngineMsg())}};
    }
    // From here on, read failures are collected per table instead of thrown, and Run turns each
    // one into a single issue.
    QList<TrCatalogTableError> tableErrors;
    const TCatalogSnapshot snap = TCatalogSnapshot::Read(ADb, tableErrors);
    return CheckCatalog(snap, tableErrors);
}
