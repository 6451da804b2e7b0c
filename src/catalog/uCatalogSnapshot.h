#pragma once
// The catalog as its readers use it, read once: categories placed as the grid
// places them, commands with their parameters (editor kind and choices already
// parsed), the actions and the options. A plain value: it holds no connection
// and no widget, copies share their data, and one shared_ptr<const> may be
// handed to every reader of the same file.

#include "catalog/uCatalogRules.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class TDmDatabase;
class TOrders;

// One parameter row.
struct TrCatalogParam {
    qint64 iId = 0; // param_id
    QString sName;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
    QString sHint;
    QString sType;      // editor kind as stored
    QString sOptional;  // choices as stored
    QString sDef;
    QString sOwnCmd;
    double dOrder = 0;
    TCellEditor Editor = ceOther;
    QStringList Choices; // as the editor offers them
};

// One command row.
struct TrCatalogCmd {
    QString sWord;
    QString sCatg;
    double dOrder = 0;
    // cmd_readonly: a status the module reports but refuses to take (version,
    // MAC, link states). Shown, never set.
    bool bReadOnly = false;
    int iCatg = -1;     // its category (exact name); -1: none has that name
    bool bRead = false; // becomes a query order (its category lies within the read depth)
    // The command's row in the grid hangs under this category's row; -1 when
    // not read. bOwnRow is false for a word that an earlier one (by query
    // order) equals but for letter case: that one keeps the row.
    int iRowCatg = -1;
    bool bOwnRow = false;
    // The parameters its query order reads, in parameter order: named ones,
    // the first of equal names.
    QList<TrCatalogParam> Params;
};

// One category row and where the grid shows it.
struct TrCatalogCatg {
    QString sName;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
    QString sHint;
    QString sOwner;     // "Dev" or the owning category's name
    QString sExpand;    // catg_expand as stored
    double dOrder = 0;
    // Starts expanded: catg_expand is a whole number other than 0.
    bool bExpanded = false;
    TrCatgPlacement Placement;
    // Rows of the grid under this category's row (only on the category that
    // makes the row): categories in catalog order, commands in query order.
    QList<int> Children;
    QList<int> Cmds;
};

// One action button (perform row).
struct TrCatalogAction {
    QString sName;
    QString sCaption;
    QString sCaptionEn;
    QString sContent; // the text sent; empty: AT+name and CR
    bool bBold = false;
    double dOrder = 0;
};

struct TrCatalogOption {
    QString sValue;
    QString sCaption;
    QString sType;
};

// A table that could not be read (the tolerant read).
struct TrCatalogTableError {
    QString sTable;
    QString sEngineMsg;
};

class TCatalogSnapshot {
public:
    TCatalogSnapshot() = default;

    // Reads every table once. Throws ECatalogError naming the file when a
    // table cannot be read.
    static TCatalogSnapshot Read(TDmDatabase &ADb);
    // The same, but a table that cannot be read is listed in AErrors and left
    // empty (the catalog check reports it).
    static TCatalogSnapshot Read(TDmDatabase &ADb, QList<TrCatalogTableError> &AErrors);
    // From rows already read (tests, other sources): placement and query
    // order are worked out here as for a file.
    static TCatalogSnapshot FromRows(QList<TrCatalogCatg> ACatgs, QList<TrCatalogCmd> ACmds,
                                     QList<TrCatalogParam> AParams, QList<TrCatalogAction> AActions = {},
                                     QHash<QString, TrCatalogOption> AOptions = {});

    const QString &sDbFile() const { return FDbFile; }

    // Every category in catalog order (by owner name, then catg_order).
    const QList<TrCatalogCatg> &Catgs() const { return FCatgs; }
    // The categories under the device row, and those at the top level, in catalog order.
    const QList<int> &DeviceCatgs() const { return FDeviceCatgs; }
    const QList<int> &TopCatgs() const { return FTopCatgs; }
    // The category with exactly that name; -1 when none.
    int CatgIndex(const QString &AsName) const { return FCatgByName.value(AsName, -1); }
    // The category that makes the grid row of that category (itself, or the
    // earlier one of a shared row).
    int CatgRowIndex(int AiCatg) const;

    // Every command row, in table order.
    const QList<TrCatalogCmd> &Cmds() const { return FCmds; }
    // The commands read as query orders, in query order: by the orders of the
    // categories from the top level down (a category's own commands before
    // those of its sub-categories), then cmd_order.
    const QList<int> &QueryCmds() const { return FQueryCmds; }
    // The command with exactly that word; -1 when none.
    int CmdIndex(const QString &AsWord) const { return FCmdByWord.value(AsWord, -1); }

    // Every parameter row, in table order.
    const QList<TrCatalogParam> &ParamRows() const { return FParams; }

    // The actions, by pfm_order.
    const QList<TrCatalogAction> &Actions() const { return FActions; }

    const QHash<QString, TrCatalogOption> &Options() const { return FOptions; }
    // opt_value, or the empty text when the key is missing.
    QString OptStr(const QString &AsKey) const { return FOptions.value(AsKey).sValue; }
    // True exactly when opt_value is the text "1".
    bool OptBool(const QString &AsKey) const { return OptStr(AsKey) == QLatin1String("1"); }

    // Clears the collection and fills it with one query order per command read,
    // in query order, each with its parameters and their defaults.
    void DefQueryOrders(TOrders &AOrders) const;

private:
    static TCatalogSnapshot ReadFile(TDmDatabase &ADb, QList<TrCatalogTableError> *AErrors);
    void Derive();

    QString FDbFile;
    QList<TrCatalogCatg> FCatgs;
    QList<int> FDeviceCatgs;
    QList<int> FTopCatgs;
    QHash<QString, int> FCatgByName;
    QList<TrCatalogCmd> FCmds;
    QList<int> FQueryCmds;
    QHash<QString, int> FCmdByWord;
    QList<TrCatalogParam> FParams;
    QList<TrCatalogAction> FActions;
    QHash<QString, TrCatalogOption> FOptions;
};

using TCatalogSnapshotPtr = std::shared_ptr<const TCatalogSnapshot>;
