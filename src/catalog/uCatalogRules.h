#pragma once
// The rules every reader of the catalog shares: which names can name a grid
// row, which editor a parameter kind asks for and the choices it offers, and
// where the parameter grid places a category. Kept in one place so the grid,
// the catalog check, the command line and the query orders cannot disagree.

#include <QList>
#include <QString>
#include <QStringList>

// The parent name that marks a top-level category (it hangs under the device row).
extern const QString gsTopOwner; // "Dev"
// Category levels below "Dev" whose commands are read.
constexpr int kMaxCatgDepth = 5;

// The three editor kinds the grid fills with choices and a value.
extern const QString gsEditorCombo; // "TcxComboBoxProperties"
extern const QString gsEditorRadio; // "TcxRadioGroupProperties"
extern const QString gsEditorText;  // "TcxTextEditProperties"

// Grid rows and action buttons are named from catalog names: only letters and
// decimal digits (of any script) and "_" may occur, and the name is not empty.
bool IsValidRowName(const QString &AsName);

// The editor a parameter gets, chosen by its kind (param_type).
enum TCellEditor {
    ceCombo, // "TcxComboBoxProperties": list that also takes typed text
    ceRadio, // "TcxRadioGroupProperties": fixed choices, two columns
    ceText,  // "TcxTextEditProperties": one line of text
    ceOther  // any other kind: an empty text editor, no items, no value
};
TCellEditor CellEditorOf(const QString &AsParamType);

// Combo items: the options as comma text, commas and blanks separating, an
// item in double quotes may hold either ("" is one quote).
QStringList ComboItemsOf(const QString &AsOptions);
// Radio items: the options split at commas and blanks, quotes kept as they are.
QStringList RadioItemsOf(const QString &AsOptions);
// The choices a parameter's editor offers: combo or radio items by its kind,
// none for the other kinds.
QStringList ParamChoices(const QString &AsParamType, const QString &AsOptional);
QStringList ParamChoices(TCellEditor AEditor, const QString &AsOptional);

// Where the grid shows a category, and why.
enum TCatgPlace {
    cpDevice,           // under the device row (owner "Dev")
    cpParent,           // under its owner's row
    cpSharedRow,        // same name as an earlier category but for letter case: that row
    cpTopMissingParent, // at the top level: no category has the owner's name (any case)
    cpTopParentLater    // at the top level: its owner's row comes later in the catalog order
};
bool IsTopLevelPlace(TCatgPlace APlace);

// One category as the placement rule sees it.
struct TrCatgLink {
    QString sName;
    QString sOwner;
};

// What the rule says about one category.
struct TrCatgPlacement {
    TCatgPlace Place = cpDevice;
    // cpParent: the owner's index; cpSharedRow: the earlier category's index; else -1.
    int iParent = -1;
    // Levels below Dev along the owners as named (exact names, as the commands
    // are read); 1 for a top-level category, -1 when an owner is missing,
    // -2 when the owners loop.
    int iDepth = -1;
    // The owners walked until the loop closed ("A -> B -> A"); iDepth -2 only.
    QString sLoop;
    // True when the category's commands become query orders (within the read depth).
    bool bCmdsRead = false;
};

// Places the categories given in catalog order (by owner name, then
// catg_order). The grid makes the rows in that order and finds a parent by row
// name, without regard to letter case: a category goes under its owner's row
// when that row already exists, otherwise at the top level. A name that
// differs from an earlier one only in case shares that row. Whether a
// category's commands are read is a separate matter (iDepth, bCmdsRead): the
// owners must reach Dev by exact names within kMaxCatgDepth levels, as the
// catalog's query joins them.
QList<TrCatgPlacement> PlaceCategories(const QList<TrCatgLink> &ACatgs);

// Row names compare without regard to the case of ASCII letters only.
QString RowNameKey(const QString &AsName);
