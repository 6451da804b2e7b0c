/*
 * Answers a fleet run's catalog questions from a TCatalogSnapshot, keeping no state between calls.
 * FleetCatalogCmds sets the command order: first the snapshot's query order, then every remaining
 * command. It is filtered by category and deduplicated without regard to case. FleetWritableCmds
 * narrows that list, and FleetRestartText chooses an action and turns its content into wire text.
 */
#include "catalog/uFleetCatalog.h"

#include <QRegularExpression>

QSet<QString> FleetCatalogWords(const TCatalogSnapshot &ASnap)
{
    QSet<QString> words;
    for (const TrCatalogCmd &c : ASnap.Cmds())
        words.insert(c.sWord.toUpper());
    return words;
}

QStringList FleetCatalogCmds(const TCatalogSnapshot &ASnap, const QString &AsCategory)
{
    QSet<QString> catgs;
    // Names are matched without regard to case, but the stored spelling goes into the set, because
    // commands refer to their category by that spelling.
    if (!AsCategory.isEmpty()) {
        for (const TrCatalogCatg &g : ASnap.Catgs())
            if (g.sName.compare(AsCategory, Qt::CaseInsensitive) == 0)
                catgs.insert(g.sName);
        if (catgs.isEmpty())
            return {};
        // The categories under it, however deep.
        for (bool grew = true; grew;) {
            grew = false;
            for (const TrCatalogCatg &g : ASnap.Catgs())
                if (catgs.contains(g.sOwner) && !catgs.contains(g.sName)) {
                    catgs.insert(g.sName);
                    grew = true;
                }
        }
    }
    QStringList words;
    QSet<QString> seen;
    // An empty category set means no filter. Duplicates are matched in upper case and the first
    // spelling met is kept.
    auto take = [&](const TrCatalogCmd &c) {
        if (!catgs.isEmpty() && !catgs.contains(c.sCatg))
            return;
        if (seen.contains(c.sWord.toUpper()))
            return;
        seen.insert(c.sWord.toUpper());
        words << c.sWord;
    };
    // QueryCmds gives indexes into Cmds. The full pass that follows appends, in catalog order,
    // only the commands the query order did not already give.
    for (int i : ASnap.QueryCmds())
        take(ASnap.Cmds().at(i));
    for (const TrCatalogCmd &c : ASnap.Cmds())
        take(c);
    return words;
}

QString FleetCatalogWord(const TCatalogSnapshot &ASnap, const QString &AsTyped)
{
    for (const TrCatalogCmd &c : ASnap.Cmds())
        if (c.sWord.compare(AsTyped.trimmed(), Qt::CaseInsensitive) == 0)
            return c.sWord;
    return QString();
}

QString FleetRestartText(const TCatalogSnapshot &ASnap)
{
    const TrCatalogAction *found = nullptr;
    for (const TrCatalogAction &a : ASnap.Actions())
        if (a.sCaptionEn.trimmed().compare(QLatin1String("Restart"), Qt::CaseInsensitive) == 0) {
            found = &a;
            break;
        }
    if (!found)
        for (const TrCatalogAction &a : ASnap.Actions())
            if (a.sName.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0) {
                found = &a;
                break;
            }
    if (!found)
        return QString();
    // With no content the action's name is wrapped, so a name Z gives "AT+Z\r".
    if (found->sContent.isEmpty())
        return QStringLiteral("AT+%1\r").arg(found->sName);
    QString text = found->sContent;
    // The patterns are built once and shared by every call; "[0D]" matches as well as "[0d]".
    static const QRegularExpression cr(QStringLiteral("\\[0d\\]"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lf(QStringLiteral("\\[0a\\]"), QRegularExpression::CaseInsensitiveOption);
    text.replace(cr, QStringLiteral("\r"));
    text.replace(lf, QStringLiteral("\n"));
    return text;
}

QStringList FleetWritableCmds(const TCatalogSnapshot &ASnap)
{
    QStringList out;
    for (const QString &w : FleetCatalogCmds(ASnap)) {
        const int i = ASnap.CmdIndex(w);
        // A word CmdIndex cannot resolve (negative) is left out.
        if (i >= 0 && !ASnap.Cmds().at(i).bReadOnly && !ASnap.Cmds().at(i).Params.isEmpty())
            out << w;
    }
    return out;
}
