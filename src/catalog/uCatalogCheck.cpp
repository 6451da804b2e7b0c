#include "catalog/uCatalogCheck.h"

#include "catalog/uDmDatabase.h"
#include "model/uParam.h"
#include "support/uPublic.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

const QString gsEditorCombo = QStringLiteral("TcxComboBoxProperties");
const QString gsEditorRadio = QStringLiteral("TcxRadioGroupProperties");
const QString gsEditorText = QStringLiteral("TcxTextEditProperties");

namespace {

const QString kTopOwner = QStringLiteral("Dev");
// Category levels the query orders read below "Dev".
constexpr int kMaxCatgDepth = 5;

QString Text(const QSqlQuery &q, const QString &column)
{
    const int i = q.record().indexOf(column);
    return i < 0 ? QString() : q.value(i).toString();
}

struct TCatgRow {
    QString sName;
    QString sOwner;
    QString sCaption;
    QString sCaptionEn;
};

struct TParamRow {
    QString sId;
    QString sName;
    QString sOwnCmd;
    QString sType;
    QString sOptional;
    QString sDef;
    QString sCaption;
    QString sCaptionEn;
};

class TChecker {
public:
    explicit TChecker(TDmDatabase &db) : FDb(db) {}

    QList<TCatalogIssue> Run()
    {
        // A file that is no database at all is one problem, not one per table.
        try {
            QSqlQuery &q = FDb.QueryTable(QStringLiteral("sqlite_master"));
            while (q.next()) {
            }
        } catch (const ECatalogError &e) {
            Add(csError, QStringLiteral("file"), QString(),
                QStringLiteral("cannot be read as a catalog: %1").arg(e.sEngineMsg()));
            return FIssues;
        }
        const bool catgsRead = ReadCategories();
        ReadCommands();
        ReadParams();
        ReadActions();
        if (catgsRead)
            CheckCategories();
        CheckCommands(catgsRead);
        CheckParams();
        return FIssues;
    }

private:
    void Add(TCatalogSeverity sev, const QString &table, const QString &row, const QString &problem)
    {
        FIssues.append(TCatalogIssue{sev, table, row, problem});
    }

    // Runs one read; a table that cannot be read becomes an issue.
    template <typename F> bool Read(const QString &table, F body)
    {
        try {
            body();
            return true;
        } catch (const ECatalogError &e) {
            Add(csError, table, QString(), QStringLiteral("cannot be read: %1").arg(e.sEngineMsg()));
            return false;
        }
    }

    bool ReadCategories()
    {
        return Read(QStringLiteral("category"), [this] {
            QSqlQuery &q = FDb.QueryCatgs();
            while (q.next())
                FCatgs.append({Text(q, QStringLiteral("catg_name")), Text(q, QStringLiteral("catg_own_category")),
                               Text(q, QStringLiteral("catg_caption")), Text(q, QStringLiteral("catg_caption_en"))});
        });
    }

    void ReadCommands()
    {
        Read(QStringLiteral("cmd"), [this] {
            QSqlQuery &q = FDb.QueryTable(QStringLiteral("cmd"));
            while (q.next())
                FCmds.append({Text(q, QStringLiteral("cmd_name")), Text(q, QStringLiteral("cmd_own_category"))});
        });
    }

    void ReadParams()
    {
        Read(QStringLiteral("param"), [this] {
            QSqlQuery &q = FDb.QueryTable(QStringLiteral("param"));
            while (q.next())
                FParams.append({Text(q, QStringLiteral("param_id")), Text(q, QStringLiteral("param_name")),
                                Text(q, QStringLiteral("param_own_cmd")), Text(q, QStringLiteral("param_type")),
                                Text(q, QStringLiteral("param_optional")), Text(q, QStringLiteral("param_def")),
                                Text(q, QStringLiteral("param_caption")),
                                Text(q, QStringLiteral("param_caption_en"))});
        });
    }

    void ReadActions()
    {
        Read(QStringLiteral("perform"), [this] {
            QSqlQuery &q = FDb.QueryPfm();
            QHash<QString, QString> seen;
            while (q.next()) {
                const QString name = Text(q, QStringLiteral("pfm_name"));
                const QString table = QStringLiteral("perform");
                if (!IsValidRowName(name))
                    Add(csError, table, name,
                        QStringLiteral("invalid action name: it names the button btnPfm_%1, so only letters, "
                                       "digits and _ may be used").arg(name));
                const QString folded = name.toLower();
                if (seen.contains(folded))
                    Add(csError, table, name,
                        QStringLiteral("differs from action '%1' only in letter case; their buttons collide")
                            .arg(seen.value(folded)));
                else
                    seen.insert(folded, name);
                if (Text(q, QStringLiteral("pfm_caption_en")).isEmpty())
                    Add(csWarning, table, name, QStringLiteral("has no English caption (pfm_caption_en)"));
            }
        });
    }

    // Levels below "Dev" (1 for a top-level category); -1 when the chain breaks
    // at a missing owner, -2 when it loops.
    int Depth(const QString &name, QString *chain = nullptr) const
    {
        QString cur = name;
        QStringList seen{cur};
        for (int depth = 1;; ++depth) {
            const auto it = FOwnerOf.constFind(cur);
            if (it == FOwnerOf.constEnd())
                return -1;
            if (*it == kTopOwner)
                return depth;
            if (seen.contains(*it)) {
                if (chain)
                    *chain = (seen << *it).join(QStringLiteral(" -> "));
                return -2;
            }
            cur = *it;
            seen << cur;
        }
    }

    void CheckCategories()
    {
        const QString table = QStringLiteral("category");
        for (const TCatgRow &c : FCatgs)
            FOwnerOf.insert(c.sName, c.sOwner);
        QHash<QString, QString> byFolded; // lower-case name -> first name
        for (const TCatgRow &c : FCatgs)
            if (!byFolded.contains(c.sName.toLower()))
                byFolded.insert(c.sName.toLower(), c.sName);

        // The grid builds rows in this order and finds parents by row name,
        // ignoring letter case.
        QSet<QString> rows;
        QSet<QString> reported;
        for (const TCatgRow &c : FCatgs) {
            const QString folded = c.sName.toLower();
            if (!IsValidRowName(c.sName))
                Add(csError, table, c.sName,
                    QStringLiteral("invalid category name: it names the grid row %1, so only letters, digits "
                                   "and _ may be used").arg(TDmDatabase::GetCatgRowName(c.sName)));
            if (byFolded.value(folded) != c.sName && !reported.contains(folded)) {
                reported.insert(folded);
                Add(csError, table, c.sName,
                    QStringLiteral("differs from category '%1' only in letter case; both share one grid row")
                        .arg(byFolded.value(folded)));
            }

            bool placed = true;
            if (c.sOwner != kTopOwner) {
                if (!FOwnerOf.contains(c.sOwner)) {
                    placed = false;
                    if (byFolded.contains(c.sOwner.toLower()))
                        Add(csError, table, c.sName,
                            QStringLiteral("owner '%1' matches category '%2' only when letter case is ignored; "
                                           "its commands are never read")
                                .arg(c.sOwner, byFolded.value(c.sOwner.toLower())));
                    else
                        Add(csError, table, c.sName,
                            QStringLiteral("owned by missing category '%1'; the grid shows it at the top level "
                                           "and its commands are never read").arg(c.sOwner));
                } else {
                    QString chain;
                    const int depth = Depth(c.sName, &chain);
                    if (depth == -2) {
                        placed = false;
                        Add(csError, table, c.sName,
                            QStringLiteral("its owners never reach Dev (%1); its commands are never read").arg(chain));
                    } else if (depth == -1) {
                        placed = false; // the broken link is reported on its own row
                        Add(csError, table, c.sName,
                            QStringLiteral("its owners never reach Dev (a category above it is missing); "
                                           "its commands are never read"));
                    } else if (depth > kMaxCatgDepth) {
                        Add(csError, table, c.sName,
                            QStringLiteral("is %1 levels below Dev; only %2 levels are read, so its commands "
                                           "never reach the device").arg(depth).arg(kMaxCatgDepth));
                    }
                }
                if (placed && !rows.contains(c.sOwner.toLower()))
                    Add(csError, table, c.sName,
                        QStringLiteral("comes before its parent '%1' in the catalog order (by owner name, then "
                                       "catg_order), so the grid shows it at the top level; give '%1' a name "
                                       "that sorts after 'Dev'").arg(c.sOwner));
            }
            rows.insert(folded);
            if (c.sName == kTopOwner)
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
        for (const auto &[name, catg] : FCmds) {
            FCmdNames.insert(name);
            FCmdFolded.insert(name.toLower(), name);
            if (!IsValidRowName(name))
                Add(csError, table, name,
                    QStringLiteral("invalid command word: it names the grid row cxGrid_Cmd_%1, so only letters, "
                                   "digits and _ may be used").arg(name));
            const QString folded = name.toLower();
            if (byFolded.contains(folded))
                Add(csError, table, name,
                    QStringLiteral("differs from command '%1' only in letter case; only one of them gets a grid row")
                        .arg(byFolded.value(folded)));
            else
                byFolded.insert(folded, name);
        }
        if (!catgsRead)
            return;
        for (const auto &[name, catg] : FCmds) {
            if (!FOwnerOf.contains(catg)) {
                Add(csError, table, name,
                    QStringLiteral("belongs to missing category '%1'; it is never read").arg(catg));
                continue;
            }
            const int depth = Depth(catg);
            if (depth < 0 || depth > kMaxCatgDepth)
                Add(csError, table, name,
                    QStringLiteral("its category '%1' is not within %2 levels below Dev; it is never read")
                        .arg(catg).arg(kMaxCatgDepth));
        }
    }

    void CheckParams()
    {
        const QString table = QStringLiteral("param");
        QSet<QString> seen;
        QSet<QString> withParams;
        for (const TParamRow &p : FParams) {
            const QString key = p.sName.isEmpty() ? QStringLiteral("%1.#%2").arg(p.sOwnCmd, p.sId)
                                                  : QStringLiteral("%1.%2").arg(p.sOwnCmd, p.sName);
            if (p.sOwnCmd.isEmpty()) {
                Add(csError, table, key, QStringLiteral("belongs to no command (param_own_cmd is empty)"));
                continue;
            }
            if (!FCmdNames.contains(p.sOwnCmd)) {
                const QString other = FCmdFolded.value(p.sOwnCmd.toLower());
                Add(csError, table, key,
                    other.isEmpty()
                        ? QStringLiteral("belongs to unknown command '%1'").arg(p.sOwnCmd)
                        : QStringLiteral("belongs to unknown command '%1' (command '%2' differs in letter case)")
                              .arg(p.sOwnCmd, other));
                continue;
            }
            withParams.insert(p.sOwnCmd);
            if (p.sName.isEmpty()) {
                Add(csError, table, key, QStringLiteral("has no name (param_name); it is never read"));
                continue;
            }
            if (seen.contains(key))
                Add(csError, table, key,
                    QStringLiteral("appears twice in command %1; only one of the rows is read").arg(p.sOwnCmd));
            seen.insert(key);
            if (!IsValidRowName(p.sName))
                Add(csWarning, table, key,
                    QStringLiteral("name is part of the translation key cxGrid_Cmd_%1-%2; use letters, digits "
                                   "and _").arg(p.sOwnCmd, p.sName));
            if (p.sType != gsEditorCombo && p.sType != gsEditorRadio && p.sType != gsEditorText) {
                Add(csError, table, key,
                    QStringLiteral("editor kind '%1' is not one the grid fills (%2, %3, %4)")
                        .arg(p.sType, gsEditorCombo, gsEditorRadio, gsEditorText));
            } else if (p.sType != gsEditorText) {
                const QStringList choices = ParamChoices(p.sType, p.sOptional);
                if (choices.isEmpty())
                    Add(csWarning, table, key, QStringLiteral("lists no choices (param_optional)"));
                else if (p.sType == gsEditorRadio && !p.sDef.isEmpty() && !choices.contains(p.sDef))
                    Add(csWarning, table, key,
                        QStringLiteral("default '%1' is not one of the choices %2")
                            .arg(p.sDef, choices.join(QLatin1Char(','))));
            }
            if (p.sCaptionEn.isEmpty())
                Add(csWarning, table, key, QStringLiteral("has no English caption (param_caption_en)"));
        }
        for (const auto &[name, catg] : FCmds)
            if (!withParams.contains(name))
                Add(csWarning, QStringLiteral("cmd"), name, QStringLiteral("has no parameters; its row has no cells"));
    }

    TDmDatabase &FDb;
    QList<TCatalogIssue> FIssues;
    QList<TCatgRow> FCatgs;
    QList<QPair<QString, QString>> FCmds; // word, category
    QList<TParamRow> FParams;
    QHash<QString, QString> FOwnerOf;    // category name -> owner
    QSet<QString> FCmdNames;
    QHash<QString, QString> FCmdFolded;  // lower-case word -> word
};

} // namespace

bool IsValidRowName(const QString &AsName)
{
    if (AsName.isEmpty())
        return false;
    for (qsizetype i = 0; i < AsName.size(); ++i) {
        const QChar c = AsName.at(i);
        if (c == QLatin1Char('_'))
            continue;
        if (c.isHighSurrogate() && i + 1 < AsName.size() && AsName.at(i + 1).isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, AsName.at(i + 1));
            if (!QChar::isLetter(u) && QChar::category(u) != QChar::Number_DecimalDigit)
                return false;
            ++i;
            continue;
        }
        if (!c.isLetter() && c.category() != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

QStringList ParamChoices(const QString &AsParamType, const QString &AsOptional)
{
    if (AsParamType == gsEditorCombo)
        return CommaTextItems(AsOptional);
    if (AsParamType == gsEditorRadio)
        return SplitStr(AsOptional, QLatin1Char(','));
    return {};
}

QList<TCatalogIssue> CheckCatalog(TDmDatabase &ADb)
{
    return TChecker(ADb).Run();
}
