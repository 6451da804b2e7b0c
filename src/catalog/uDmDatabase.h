#pragma once
// The command catalog: the SQLite file beside the executable that lists the
// parameter categories, the AT commands and their parameters, the ready-made
// actions and the option table (branding texts and feature switches).
//
// TDmDatabase owns the one connection to that file. On creation it chooses the
// file (data.db, else the older EthCare.db, else a new data.db), creates the
// missing tables and columns and fills in missing option rows. Readers take
// the catalog as a whole from Snapshot(). The cursor operations return one of
// the cursors the module owns; a returned cursor stays valid until the next
// operation that uses the same cursor. Walk it with next().
//
// Every failure of the engine (a directory that cannot be written, a file that
// is not a database, a failing statement) is thrown as ECatalogError carrying
// the engine's message and the file's path. Values always travel as bound
// parameters, so a quote in a key or value cannot alter a statement.

#include "support/uErrors.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <concepts>
#include <functional>
#include <memory>

class TOrders;
class TCatalogSnapshot;

class ECatalogError : public EMirdoError {
public:
    ECatalogError(const QString &AsEngineMsg, const QString &AsDbFile, const QString &AsDoing = QString());

    const QString &sEngineMsg() const { return FEngineMsg; }
    const QString &sDbFile() const { return FDbFile; }

private:
    QString FEngineMsg;
    QString FDbFile;
};

// How a file is opened.
enum TDmOpenMode {
    omStartUp,  // read-write: tables, columns and default options are ensured
    omReadOnly  // for inspecting a catalog: nothing is written, the file must exist
};

// Told true when the engine starts working on a statement and false when it
// is done (also after a failure); the window shows a wait cursor meanwhile.
using TDmBusyHook = std::function<void(bool AbBusy)>;

class TDmDatabase {
public:
    // One hook for every catalog module of the program; empty: none.
    static void SetBusyHook(TDmBusyHook AHook);

    // The program's catalog: chooses among the files beside the executable
    // (GetDataDbFile, GetEthCareDbFile) and runs the start-up on it.
    TDmDatabase();
    // A given catalog file; omStartUp creates it when missing. Both throw
    // ECatalogError when the file cannot be opened or completed.
    explicit TDmDatabase(const QString &AsDbFile, TDmOpenMode AMode = omStartUp);
    ~TDmDatabase();
    TDmDatabase(const TDmDatabase &) = delete;
    TDmDatabase &operator=(const TDmDatabase &) = delete;

    // data.db when it exists, else EthCare.db when that exists, else data.db.
    static QString ChooseDbFile(const QString &AsDataDb, const QString &AsEthCareDb);

    // (Re)opens the connection on that file; the cursors start empty.
    void SetDatabase(const QString &AsDbFile);
    const QString &sDbFile() const { return FDbFile; }

    // Cursor over all categories, by owning category name, then catg_order.
    QSqlQuery &QueryCatgs();
    // Cursor over the category-command-parameter rows: one row per command
    // and parameter (a command without parameters keeps one row), commands of
    // categories up to five levels below "Dev", ordered by the category levels,
    // then cmd_order, then param_order. Columns are all those of the five
    // category levels, cmd and param; read them by name (catg_* give the top
    // level's values). This cursor only moves forward: walk it once with next().
    QSqlQuery &QueryCCP();
    // Cursor over all actions, by pfm_order.
    QSqlQuery &QueryPfm();
    // Cursor over the option rows with that key (0 or 1 row).
    QSqlQuery &QueryOpt(const QString &AsKey);

    // True when the key exists; the value is only written then.
    bool QueryOptKeyExist(const QString &AsKey, QString &AsValue);
    bool QueryOptKeyExist(const QString &AsKey, bool &AbValue);
    // opt_value, or the empty text when the key is missing.
    QString QueryOptStr(const QString &AsKey);
    // True exactly when opt_value is the text "1".
    bool QueryOptBool(const QString &AsKey);
    // Inserts or replaces the option row; the boolean form stores "1" or "0".
    void InsOptItem(const QString &AsKey, const QString &AsValue, const QString &AsCpt, const QString &AsType);
    // Takes exactly a bool: a text literal would otherwise convert to bool
    // (pointer to boolean) and store "1" instead of the text.
    template <typename TBool>
        requires std::same_as<TBool, bool>
    void InsOptItem(const QString &AsKey, TBool AbValue, const QString &AsCpt, const QString &AsType)
    {
        InsOptItem(AsKey, AbValue ? QStringLiteral("1") : QStringLiteral("0"), AsCpt, AsType);
    }

    // True when the table's stored CREATE text contains the column name.
    bool IsFieldExist(const QString &AsTableName, const QString &AsFieldName);
    // Adds the column when IsFieldExist says it is missing.
    void InsFieldIfNotExist(const QString &AsTableName, const QString &AsFieldName, const QString &AsType);

    // The whole catalog read once (TCatalogSnapshot): kept until the file
    // changes, whether through this module or another program (a catalog
    // editor), and then read again. Throws ECatalogError.
    std::shared_ptr<const TCatalogSnapshot> Snapshot();

    // Clears the device's order collection and refills it with one query order
    // per catalog command, in catalog order, each with its parameters (from
    // the snapshot).
    void DefQueryOrders(TOrders &AOrders);

    // Every row of one table, unordered (dynamic cursor); for catalog checks.
    QSqlQuery &QueryTable(const QString &AsTableName);
    // Every row of one table in one forward pass, ordered by the given column
    // list (program text, not user input) or unordered; for reading the snapshot.
    QSqlQuery &QueryRows(const QString &AsTableName, const QString &AsOrderBy = QString());

    // The statements the start-up runs to create the five tables.
    static QStringList SchemaStatements();

private:
    void StartUp();
    void CloseConnection();
    // Prepares, binds and runs one statement on the cursor; throws on failure.
    void Exec(QSqlQuery &AQuery, const QString &AsSql, const QVariantList &AValues = {});

    QString FConnName;
    QString FDbFile;
    TDmOpenMode FMode;
    QSqlDatabase FConn;
    QSqlQuery FQryCatgs;
    QSqlQuery FQryCCP;
    QSqlQuery FQryOpt;
    QSqlQuery FQryPfm;
    QSqlQuery FQryDyn;
    QSqlQuery FQryRows;
    // The snapshot and the file's data version it was read at.
    std::shared_ptr<const TCatalogSnapshot> FSnapshot;
    qint64 FiSnapshotVersion = -1;
};
