/*
 * Implements the shared catalog rules: row-name validity, a parameter's editor and its parsed
 * choices, ASCII-only case folding, and the grid placement of categories with their depth below
 * Dev. PlaceCategories builds two name maps from the whole list, then walks each category's owners
 * and decides its row. Everything else is a pure function of its arguments.
 */
#include "catalog/uCatalogRules.h"

#include "model/uParam.h"
#include "support/uPublic.h"

#include <QHash>

const QString gsTopOwner = QStringLiteral("Dev");
const QString gsEditorCombo = QStringLiteral("TcxComboBoxProperties");
const QString gsEditorRadio = QStringLiteral("TcxRadioGroupProperties");
const QString gsEditorText = QStringLiteral("TcxTextEditProperties");

bool IsValidRowName(const QString &AsName)
{
    if (AsName.isEmpty())
        return false;
    // Walks UTF-16 units, joining a valid surrogate pair into one code point so that letters
    // beyond the basic plane count. An unpaired surrogate is neither letter nor digit and fails.
    // For example, "Größe_2" passes and "a-b" fails at the hyphen.
    for (qsizetype i = 0; i < AsName.size(); ++i) {
        const QChar c = AsName.at(i);
        if (c == QLatin1Char('_'))
            continue;
        char32_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < AsName.size() && AsName.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(c, AsName.at(i + 1));
            ++i;
        }
        if (!QChar::isLetter(u) && QChar::category(u) != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

TCellEditor CellEditorOf(const QString &AsParamType)
{
    // The comparison is exact and case-sensitive; any other spelling, including an empty type,
    // gives ceOther.
    if (AsParamType == gsEditorCombo)
        return ceCombo;
    if (AsParamType == gsEditorRadio)
        return ceRadio;
    if (AsParamType == gsEditorText)
        return ceText;
    return ceOther;
}

QStringList ComboItemsOf(const QString &AsOptions)
{
    return CommaTextItems(AsOptions);
}

QStringList RadioItemsOf(const QString &AsOptions)
{
    return SplitStr(AsOptions, QLatin1Char(','));
}

QStringList ParamChoices(TCellEditor AEditor, const QString &AsOptional)
{
    switch (AEditor) {
    case ceCombo:
        return ComboItemsOf(AsOptional);
    case ceRadio:
        return RadioItemsOf(AsOptional);
    case ceText:
    case ceOther:
        break;
    }
    return {};
}

QStringList ParamChoices(const QString &AsParamType, const QString &AsOptional)
{
    return ParamChoices(CellEditorOf(AsParamType), AsOptional);
}

bool IsTopLevelPlace(TCatgPlace APlace)
{
    switch (APlace) {
    case cpDevice:
    case cpParent:
    case cpSharedRow:
        return false;
    case cpTopMissingParent:
    case cpTopParentLater:
        return true;
    }
    // Reached only for a value outside the enum, which counts as top level.
    return true;
}

QString RowNameKey(const QString &AsName)
{
    QString key = AsName;
    // Only A to Z are folded, so "DEV_1" gives "dev_1" while "Ä" stays as it is.
    for (QChar &c : key)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return key;
}

QList<TrCatgPlacement> PlaceCategories(const QList<TrCatgLink> &ACatgs)
{
    const qsizetype n = ACatgs.size();
    QHash<QString, int> byName;   // exact name -> first index
    QHash<QString, int> rowOwner; // row key -> index of the category that makes the row
    // Walked backwards: the first of equal names wins.
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
        byName.insert(ACatgs.at(i).sName, i);
        rowOwner.insert(RowNameKey(ACatgs.at(i).sName), i);
    }

    QList<TrCatgPlacement> out(n);
    for (int i = 0; i < n; ++i) {
        const TrCatgLink &c = ACatgs.at(i);
        TrCatgPlacement &p = out[i];

        // Depth along the owners as named; the loop text for the messages.
        QString cur = c.sName;
        QStringList seen{cur};
        // Starts at depth 1 on the category's own name, resolved through byName to the first
        // category with that exact name. It counts one level per owner until Dev. A owned by B,
        // with B owned by Dev, gives 2. A owned by B and B by A gives -2 with "A -> B -> A". A
        // self-owner gives "A -> A". An owner named nowhere gives -1.
        for (int depth = 1;; ++depth) {
            const int at = byName.value(cur, -1);
            if (at < 0) {
                p.iDepth = -1;
                break;
            }
            const QString &owner = ACatgs.at(at).sOwner;
            if (owner == gsTopOwner) {
                p.iDepth = depth;
                break;
            }
            if (seen.contains(owner)) {
                p.iDepth = -2;
                p.sLoop = (seen << owner).join(QStringLiteral(" -> "));
                break;
            }
            cur = owner;
            seen << cur;
        }
        // Loops and missing owners have negative depths, so only depths 1 to kMaxCatgDepth read
        // commands.
        p.bCmdsRead = p.iDepth >= 1 && p.iDepth <= kMaxCatgDepth;

        // Where the grid puts the row: rows are found by name without regard
        // to letter case, and a parent row must already exist when the child
        // is made. Loops and depth decide only whether commands are read.
        const int sharedWith = rowOwner.value(RowNameKey(c.sName));
        // rowOwner holds the first index of each key, so only the first of a case-equal group
        // makes a row; later ones point iParent at it.
        if (sharedWith != i) {
            p.Place = cpSharedRow;
            p.iParent = sharedWith;
            continue;
        }
        if (c.sOwner == gsTopOwner) {
            p.Place = cpDevice;
            continue;
        }
        const int ownerRow = rowOwner.value(RowNameKey(c.sOwner), -1);
        if (ownerRow < 0) {
            p.Place = cpTopMissingParent;
        } else if (ownerRow >= i) {
            p.Place = cpTopParentLater;
        } else {
            p.Place = cpParent;
            p.iParent = ownerRow;
        }
    }
    return out;
}
