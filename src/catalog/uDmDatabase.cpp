/*
 * Opens one SQLite connection on the catalog file, completes the file's tables, columns and option
 * rows at start-up, and runs every statement through Exec, which reports busy and turns each
 * engine failure into ECatalogError. Six cursors live as long as the connection and are re-bound
 * on each SetDatabase. Each cursor is reused by its own operations, so the result of one call
 * stays valid only until the next call that uses the same cursor. Snapshot keeps one parsed
 * TCatalogSnapshot and reads it again when SQLite's data_version changes or when this module's own
 * writes drop it.
 */
#include "catalog/uDmDatabase.h"

#include "catalog/uCatalogSnapshot.h"

#include "model/uOrder.h"
#include "support/uGlobals.h"
#include "support/uPublic.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <atomic>

namespace {

// The option rows every catalog gets; an existing row is never changed.
struct TDefOpt {
    // Texts are UTF-16 literals, turned into QString with QString::fromUtf16 in StartUp.
    const char16_t *sKey;
    const char16_t *sValue; // nullptr: a switch, stored as "1"
    const char16_t *sCaption;
    const char16_t *sType;
};

// StartUp handles three kinds of entry. A nullptr value is stored as "1" through the bool
// InsOptItem. The product_name row takes gsProductName instead of its empty literal. Every other
// entry stores its literal text.
const TDefOpt kDefOpts[] = {
    {u"company_name", u"Zerva IOT", u"公司名称", u"OEM"},
    {u"company_short_name", u"Zerva", u"公司短名称", u"OEM"},
    {u"website", u"https://www.example.com/", u"网址", u"OEM"},
    {u"technical_support", u"https://www.example.com/support/", u"技术支持", u"OEM"},
    {u"product_name", u"", u"产品名称", u"OEM"}, // value: gsProductName as it is then
    {u"eth_fw_up_enable", nullptr, u"ETH固件升级（1:启用 0:禁用）", u"SYS"},
    {u"fw_up_enable", nullptr, u"固件升级（1:启用 0:禁用）", u"SYS"},
    {u"use_uart_enable", nullptr, u"通过串口操作（1:启用 0:禁用）", u"SYS"},
    {u"use_udp_enable", nullptr, u"通过网络操作（1:启用 0:禁用）", u"SYS"},
    {u"default_use_udp", nullptr, u"默认用UDP（1:是 0:否）", u"SYS"},
    {u"multi_lang_enable", nullptr, u"切换语言（1:启用 0:禁用）", u"SYS"},
    {u"encfg_enable", nullptr, u"进入配置状态（1:显示 0:隐藏）", u"SYS"},
    {u"entm_enable", nullptr, u"退出配置状态（1:显示 0:隐藏）", u"SYS"},
    {u"auto_send_e", nullptr, u"自动发送 AT+E（1:是 0:否）", u"CMD"},
};

// One row per command and parameter. The category chain is walked five levels
// down from "Dev"; a command matches every path through its category, so the
// rows are grouped per command and parameter name. The sort keys keep only the
// levels down to the command's own category: every row of a group then carries
// the same keys, a category's own commands come before those of its
// sub-categories, and the order does not depend on which path the engine keeps.
// The grouping works on row ids only; the full rows are joined afterwards, which
// keeps the engine's sorting narrow. %1 is the column list.
const QString kCCPSql = QStringLiteral(
    "WITH \"ccp_rows\" AS (\r\n"
    "\tSELECT a.\"catg_id\" AS \"ccp_a\", b.\"catg_id\" AS \"ccp_b\", c.\"catg_id\" AS \"ccp_c\", d.\"catg_id\" AS \"ccp_d\", e.\"catg_id\" AS \"ccp_e\",\r\n"
    "\t\"cmd\".\"cmd_id\" AS \"ccp_cmd\", \"param\".\"param_id\" AS \"ccp_param\",\r\n"
    "\ta.\"catg_order\" AS \"ccp_level1\",\r\n"
    "\tCASE WHEN \"cmd\".\"cmd_own_category\" = a.\"catg_name\" THEN NULL ELSE b.\"catg_order\" END AS \"ccp_level2\",\r\n"
    "\tCASE WHEN \"cmd\".\"cmd_own_category\" IN (a.\"catg_name\", b.\"catg_name\") THEN NULL ELSE c.\"catg_order\" END AS \"ccp_level3\",\r\n"
    "\tCASE WHEN \"cmd\".\"cmd_own_category\" IN (a.\"catg_name\", b.\"catg_name\", c.\"catg_name\") THEN NULL ELSE d.\"catg_order\" END AS \"ccp_level4\",\r\n"
    "\tCASE WHEN \"cmd\".\"cmd_own_category\" IN (a.\"catg_name\", b.\"catg_name\", c.\"catg_name\", d.\"catg_name\") THEN NULL ELSE e.\"catg_order\" END AS \"ccp_level5\",\r\n"
    "\t\"cmd\".\"cmd_order\" AS \"ccp_cmd_order\", \"param\".\"param_order\" AS \"ccp_param_order\", \"cmd\".\"cmd_name\" AS \"ccp_cmd_name\"\r\n"
    "\tFROM \"category\" a\r\n"
    "\tLEFT JOIN \"category\" b ON b.\"catg_own_category\" = a.\"catg_name\"\r\n"
    "\tLEFT JOIN \"category\" c ON c.\"catg_own_category\" = b.\"catg_name\"\r\n"
    "\tLEFT JOIN \"category\" d ON d.\"catg_own_category\" = c.\"catg_name\"\r\n"
    "\tLEFT JOIN \"category\" e ON e.\"catg_own_category\" = d.\"catg_name\"\r\n"
    "\tLEFT JOIN \"cmd\" ON \"cmd\".\"cmd_own_category\" = a.\"catg_name\"\r\n"
    "\t\tOR \"cmd\".\"cmd_own_category\" = b.\"catg_name\"\r\n"
    "\t\tOR \"cmd\".\"cmd_own_category\" = c.\"catg_name\"\r\n"
    "\t\tOR \"cmd\".\"cmd_own_category\" = d.\"catg_name\"\r\n"
    "\t\tOR \"cmd\".\"cmd_own_category\" = e.\"catg_name\"\r\n"
    "\tLEFT JOIN \"param\" ON \"param\".\"param_own_cmd\" = \"cmd\".\"cmd_name\"\r\n"
    "\tWHERE a.\"catg_own_category\" = 'Dev'\r\n"
    "\tGROUP BY \"cmd\".\"cmd_name\", \"param\".\"param_name\"\r\n"
    ")\r\n"
    "SELECT %1\r\n"
    "FROM \"ccp_rows\" r\r\n"
    "LEFT JOIN \"category\" a ON a.\"catg_id\" = r.\"ccp_a\"\r\n"
    "LEFT JOIN \"category\" b ON b.\"catg_id\" = r.\"ccp_b\"\r\n"
    "LEFT JOIN \"category\" c ON c.\"catg_id\" = r.\"ccp_c\"\r\n"
    "LEFT JOIN \"category\" d ON d.\"catg_id\" = r.\"ccp_d\"\r\n"
    "LEFT JOIN \"category\" e ON e.\"catg_id\" = r.\"ccp_e\"\r\n"
    "LEFT JOIN \"cmd\" ON \"cmd\".\"cmd_id\" = r.\"ccp_cmd\"\r\n"
    "LEFT JOIN \"param\" ON \"param\".\"param_id\" = r.\"ccp_param\"\r\n"
    "ORDER BY r.\"ccp_level1\", r.\"ccp_level2\", r.\"ccp_level3\", r.\"ccp_level4\", r.\"ccp_level5\",\r\n"
    "\tr.\"ccp_cmd_order\", r.\"ccp_param_order\", r.\"ccp_cmd_name\"");

// What QueryCCP returns: every column of the five levels, cmd and param.
const QString kCCPAllColumns = QStringLiteral(
    "a.*, b.*, c.*, d.*, e.*, \"cmd\".*, \"param\".*,\r\n"
    "\tr.\"ccp_level1\", r.\"ccp_level2\", r.\"ccp_level3\", r.\"ccp_level4\", r.\"ccp_level5\"");
// A column's text; a missing column or NULL reads as the empty text.
QString FieldText(const QSqlQuery &AQuery, int AiIndex)
{
    // record().indexOf gives -1 for a column the row lacks, and a NULL value converts to an empty
    // QString, so both cases read as "".
    return AiIndex < 0 ? QString() : AQuery.value(AiIndex).toString();
}

// Double-quoted SQL identifier, embedded quotes doubled.
QString QuoteIdent(const QString &AsName)
{
    // Doubling the quotes keeps the name a single identifier. For example, a"b becomes "a""b".
    QString s = AsName;
    s.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A bound text is never NULL: the option columns are NOT NULL and an absent
// caption reads back the same either way.
QVariant TextValue(const QString &AsText)
{
    // A null QString would bind as SQL NULL, so it is swapped for an empty but non-null text.
    return AsText.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(AsText);
}

} // namespace

ECatalogError::ECatalogError(const QString &AsEngineMsg, const QString &AsDbFile, const QString &AsDoing)
    : EMirdoError(QStringLiteral("Catalog %1: %2%3")
                      .arg(AsDbFile, AsEngineMsg.trimmed(),
                           AsDoing.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(AsDoing)))
    , FEngineMsg(AsEngineMsg.trimmed())
    , FDbFile(AsDbFile)
{
}

// Delegates with the default mode omStartUp, so the chosen file is created and completed when
// needed.
TDmDatabase::TDmDatabase() : TDmDatabase(ChooseDbFile(GetDataDbFile(), GetEthCareDbFile())) {}

TDmDatabase::TDmDatabase(const QString &AsDbFile, TDmOpenMode AMode) : FMode(AMode)
{
    // Qt keeps named connections process-wide, and adding a name that already exists replaces that
    // connection. The counter gives every instance its own name, for example mirdo_catalog_1, then
    // mirdo_catalog_2.
    static std::atomic<int> connCounter{0};
    FConnName = QStringLiteral("mirdo_catalog_%1").arg(++connCounter);
    try {
        SetDatabase(AsDbFile);
        if (FMode == omStartUp)
            StartUp();
    } catch (...) {
        // No destructor runs for a half-built object: give the connection back here.
        CloseConnection();
        throw;
    }
}

TDmDatabase::~TDmDatabase()
{
    CloseConnection();
}

// Example: if only EthCare.db exists, it is returned. If neither file exists, data.db is returned,
// and the omStartUp open then creates it.
QString TDmDatabase::ChooseDbFile(const QString &AsDataDb, const QString &AsEthCareDb)
{
    if (QFileInfo::exists(AsDataDb))
        return AsDataDb;
    if (QFileInfo::exists(AsEthCareDb))
        return AsEthCareDb;
    return AsDataDb;
}

void TDmDatabase::CloseConnection()
{
    // The cursors are emptied before the connection is closed and removed, because a QSqlQuery
    // still attached to a removed connection would refer to a database that no longer exists.
    FQryCatgs = QSqlQuery();
    FQryCCP = QSqlQuery();
    FQryOpt = QSqlQuery();
    FQryPfm = QSqlQuery();
    FQryDyn = QSqlQuery();
    FQryRows = QSqlQuery();
    // The snapshot belongs to the file being left, so it must not outlive the switch to another
    // file.
    FSnapshot.reset();
    if (FConn.isValid()) {
        FConn.close();
        FConn = QSqlDatabase();
    }
    // contains() guards the first call, which comes from SetDatabase before any connection was
    // added under this name.
    if (QSqlDatabase::contains(FConnName))
        QSqlDatabase::removeDatabase(FConnName);
}

void TDmDatabase::SetDatabase(const QString &AsDbFile)
{
    CloseConnection();
    FDbFile = AsDbFile;
    // A read-only open cannot create the file, so a missing file is reported here with a clear
    // message instead of an engine error.
    if (FMode == omReadOnly && !QFileInfo(AsDbFile).isFile())
        throw ECatalogError(QStringLiteral("no such file"), AsDbFile, QStringLiteral("opening"));
    if (QFileInfo(AsDbFile).isDir())
        throw ECatalogError(QStringLiteral("is a directory"), AsDbFile, QStringLiteral("opening"));

    // addDatabase returns an invalid handle when the driver is not loaded. In that case open()
    // would only fail with a vaguer message, so the handle is checked first.
    FConn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnName);
    if (!FConn.isValid())
        throw ECatalogError(QStringLiteral("the Qt SQLite driver (QSQLITE) is not available"), AsDbFile,
                            QStringLiteral("opening"));
    FConn.setDatabaseName(AsDbFile);
    if (FMode == omReadOnly)
        FConn.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!FConn.open())
        throw ECatalogError(FConn.lastError().text(), AsDbFile, QStringLiteral("opening"));
    // Each cursor is bound to the new connection. Until an operation runs, it holds no result.
    FQryCatgs = QSqlQuery(FConn);
    FQryCCP = QSqlQuery(FConn);
    FQryOpt = QSqlQuery(FConn);
    FQryPfm = QSqlQuery(FConn);
    FQryDyn = QSqlQuery(FConn);
    FQryRows = QSqlQuery(FConn);
}

QStringList TDmDatabase::SchemaStatements()
{
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"category\" (\r\n"
                       "\t\"catg_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                       "\t\"catg_name\" varchar NOT NULL,\r\n"
                       "\t\"catg_caption\" varchar,\r\n"
                       "\t\"catg_hint\" varchar,\r\n"
                       "\t\"catg_own_category\" varchar NOT NULL,\r\n"
                       "\t\"catg_order\" REAL NOT NULL,\r\n"
                       "\t\"catg_enable\" INTEGER,\r\n"
                       "\t\"catg_visible\" INTEGER,\r\n"
                       "\t\"catg_expand\" INTEGER DEFAULT 0,\r\n"
                       "\tCONSTRAINT \"分类名\" UNIQUE (\"catg_name\" ASC)\r\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"cmd\" (\r\n"
                       "\t\"cmd_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                       "\t\"cmd_name\" varchar NOT NULL,\r\n"
                       "\t\"cmd_own_category\" varchar NOT NULL,\r\n"
                       "\t\"cmd_order\" REAL NOT NULL,\r\n"
                       "\tCONSTRAINT \"命令字\" UNIQUE (\"cmd_name\" ASC)\r\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"param\" (\r\n"
                       "\t\"param_id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
                       "\t\"param_name\" varchar NOT NULL,\r\n"
                       "\t\"param_caption\" varchar,\r\n"
                       "\t\"param_hint\" varchar,\r\n"
                       "\t\"param_type\" varchar,\r\n"
                       "\t\"param_optional\" varchar,\r\n"
                       "\t\"param_def\" varchar,\r\n"
                       "\t\"param_own_cmd\" varchar,\r\n"
                       "\t\"param_order\" REAL NOT NULL\r\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"perform\" (\r\n"
                       "\t\"pfm_name\" varchar NOT NULL,\r\n"
                       "\t\"pfm_caption\" varchar,\r\n"
                       "\t\"pfm_bolda\" INTEGER NOT NULL DEFAULT 0,\r\n"
                       "\t\"pfm_content\" varchar,\r\n"
                       "\t\"pfm_order\" REAL NOT NULL,\r\n"
                       "\tPRIMARY KEY (\"pfm_name\" ASC)\r\n"
                       ")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS \"option\" (\r\n"
                       "\t\"opt_key\" varchar NOT NULL,\r\n"
                       "\t\"opt_value\" varchar NOT NULL,\r\n"
                       "\t\"opt_caption\" varchar,\r\n"
                       "\t\"opt_type\" varchar,\r\n"
                       "\tPRIMARY KEY (\"opt_key\" ASC)\r\n"
                       ")"),
    };
}

void TDmDatabase::StartUp()
{
    // The order matters. The tables must exist before columns are added to them, and the option
    // table must exist before QueryOptKeyExist reads it.
    for (const QString &sql : SchemaStatements())
        Exec(FQryDyn, sql);
    // finish() ends the last statement so FQryDyn holds no open result while the following calls
    // reuse it.
    FQryDyn.finish();

    InsFieldIfNotExist(QStringLiteral("category"), QStringLiteral("catg_caption_en"), QStringLiteral("varchar"));
    InsFieldIfNotExist(QStringLiteral("param"), QStringLiteral("param_caption_en"), QStringLiteral("varchar"));
    InsFieldIfNotExist(QStringLiteral("perform"), QStringLiteral("pfm_caption_en"), QStringLiteral("varchar"));
    // Status commands (version, MAC, link states) are read but never set; an
    // older catalog has every command writable.
    InsFieldIfNotExist(QStringLiteral("cmd"), QStringLiteral("cmd_readonly"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));

    // An existing key is skipped whatever its value, so values already edited in the file survive
    // every start-up.
    for (const TDefOpt &opt : kDefOpts) {
        const QString key = QString::fromUtf16(opt.sKey);
        QString existing;
        if (QueryOptKeyExist(key, existing))
            continue;
        const QString caption = QString::fromUtf16(opt.sCaption);
        const QString type = QString::fromUtf16(opt.sType);
        if (opt.sValue == nullptr)
            InsOptItem(key, true, caption, type);
        else if (key == QLatin1String("product_name"))
            InsOptItem(key, gsProductName, caption, type);
        else
            InsOptItem(key, QString::fromUtf16(opt.sValue), caption, type);
    }
}

namespace {

// A function-local static is built on first use, so SetBusyHook may be called before or after any
// TDmDatabase exists. All instances share this one hook.
TDmBusyHook &BusyHook()
{
    static TDmBusyHook hook;
    return hook;
}

// Reports busy for its lifetime, however the statement ends.
class TBusyGuard {
public:
    TBusyGuard()
    {
        if (BusyHook())
            BusyHook()(true);
    }
    // The destructor also runs while an exception from Exec unwinds, so the hook always gets false
    // after it got true.
    ~TBusyGuard()
    {
        if (BusyHook())
            BusyHook()(false);
    }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;
};

} // namespace

void TDmDatabase::SetBusyHook(TDmBusyHook AHook)
{
    BusyHook() = std::move(AHook);
}

void TDmDatabase::Exec(QSqlQuery &AQuery, const QString &AsSql, const QVariantList &AValues)
{
    // The guard is created before prepare, so a failure to prepare also reports busy and then not
    // busy.
    const TBusyGuard busy;
    if (!AQuery.prepare(AsSql))
        throw ECatalogError(AQuery.lastError().text(), FDbFile, AsSql.section(QLatin1Char('\r'), 0, 0));
    // Values are bound by position, so their order must match the ? placeholders in AsSql.
    for (const QVariant &v : AValues)
        AQuery.addBindValue(v);
    if (!AQuery.exec())
        throw ECatalogError(AQuery.lastError().text(), FDbFile, AsSql.section(QLatin1Char('\r'), 0, 0));
}

QSqlQuery &TDmDatabase::QueryCatgs()
{
    Exec(FQryCatgs, QStringLiteral("SELECT *\r\nFROM \"category\"\r\n"
                                   "ORDER BY \"catg_own_category\" ASC, \"catg_order\" ASC"));
    return FQryCatgs;
}

QSqlQuery &TDmDatabase::QueryCCP()
{
    // Walked once from first to last row; a forward-only cursor does not keep
    // a copy of every row it passed.
    FQryCCP.setForwardOnly(true);
    // %1 in kCCPSql becomes the full column list, and it is the only substitution made.
    Exec(FQryCCP, kCCPSql.arg(kCCPAllColumns));
    return FQryCCP;
}

QSqlQuery &TDmDatabase::QueryPfm()
{
    Exec(FQryPfm, QStringLiteral("SELECT *\r\nFROM \"perform\"\r\nORDER BY \"pfm_order\""));
    return FQryPfm;
}

QSqlQuery &TDmDatabase::QueryOpt(const QString &AsKey)
{
    Exec(FQryOpt, QStringLiteral("SELECT *\r\nFROM \"option\"\r\nWHERE \"opt_key\" = ?"), {TextValue(AsKey)});
    return FQryOpt;
}

bool TDmDatabase::QueryOptKeyExist(const QString &AsKey, QString &AsValue)
{
    QSqlQuery &q = QueryOpt(AsKey);
    // The key is the option table's primary key, so at most one row comes back and a single next()
    // is enough.
    const bool found = q.next();
    if (found)
        AsValue = FieldText(q, q.record().indexOf(QStringLiteral("opt_value")));
    // The value is copied out; ending the statement releases the file for
    // other programs (a catalog editor) while this one idles.
    q.finish();
    return found;
}

// Example: a stored "1" gives true, while "0", "yes" or "" give false. A missing key leaves
// AbValue untouched and returns false.
bool TDmDatabase::QueryOptKeyExist(const QString &AsKey, bool &AbValue)
{
    QString value;
    if (!QueryOptKeyExist(AsKey, value))
        return false;
    AbValue = value == QLatin1String("1");
    return true;
}

QString TDmDatabase::QueryOptStr(const QString &AsKey)
{
    QString value;
    // The found flag is ignored: on a missing key, value stays the empty QString it was built as.
    QueryOptKeyExist(AsKey, value);
    return value;
}

bool TDmDatabase::QueryOptBool(const QString &AsKey)
{
    return QueryOptStr(AsKey) == QLatin1String("1");
}

void TDmDatabase::InsOptItem(const QString &AsKey, const QString &AsValue, const QString &AsCpt,
                             const QString &AsType)
{
    // Because opt_key is the primary key, INSERT OR REPLACE overwrites the whole existing row,
    // caption and type included.
    Exec(FQryDyn,
         QStringLiteral("INSERT OR REPLACE INTO \"option\"\r\n"
                        "\t(\"opt_key\", \"opt_value\", \"opt_caption\", \"opt_type\")\r\n"
                        "VALUES\r\n\t(?, ?, ?, ?)"),
         {TextValue(AsKey), TextValue(AsValue), TextValue(AsCpt), TextValue(AsType)});
    // Commits made on this connection do not change data_version for this connection, so the
    // cached snapshot is dropped here.
    FSnapshot.reset();
}

bool TDmDatabase::IsFieldExist(const QString &AsTableName, const QString &AsFieldName)
{
    // The name is searched anywhere in the table's stored CREATE text, case-insensitively for
    // ASCII. SQLite rewrites that text on ADD COLUMN, so a column added by an earlier start-up is
    // found on the next one.
    Exec(FQryDyn, QStringLiteral("SELECT *\r\nFROM \"sqlite_master\"\r\nWHERE \"name\" = ? AND \"sql\" LIKE ?"),
         {TextValue(AsTableName), QVariant(QLatin1Char('%') + AsFieldName + QLatin1Char('%'))});
    const bool found = FQryDyn.next();
    FQryDyn.finish();
    return found;
}

void TDmDatabase::InsFieldIfNotExist(const QString &AsTableName, const QString &AsFieldName,
                                     const QString &AsType)
{
    if (IsFieldExist(AsTableName, AsFieldName))
        return;
    // Names cannot be bound: they are quoted as identifiers, and the type must
    // be a plain type name.
    static const QRegularExpression typeRe(QStringLiteral("^[A-Za-z][A-Za-z0-9_ ]*(\\([0-9, ]*\\))?$"));
    // The pattern accepts a type such as "varchar", "INTEGER NOT NULL DEFAULT 0" or "varchar(20)".
    // Anything with quotes, semicolons or other punctuation is rejected before it reaches the
    // ALTER statement.
    if (!typeRe.match(AsType).hasMatch())
        throw ECatalogError(QStringLiteral("invalid column type \"%1\"").arg(AsType), FDbFile,
                            QStringLiteral("adding column %1.%2").arg(AsTableName, AsFieldName));
    Exec(FQryDyn, QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(QuoteIdent(AsTableName), QuoteIdent(AsFieldName), AsType));
    FQryDyn.finish();
    // The schema changed, so the snapshot is read again on the next Snapshot call.
    FSnapshot.reset();
}

std::shared_ptr<const TCatalogSnapshot> TDmDatabase::Snapshot()
{
    // data_version changes when another connection commits to the file; this
    // module's own writes drop the snapshot themselves.
    Exec(FQryRows, QStringLiteral("PRAGMA data_version"));
    const qint64 version = FQryRows.next() ? FQryRows.value(0).toLongLong() : -1;
    FQryRows.finish();
    // The snapshot is read again when none is held, when the version moved, or when the version is
    // unknown.
    if (!FSnapshot || version != FiSnapshotVersion || version < 0) {
        // If Read throws, the previous snapshot and version are kept unchanged, and the version
        // mismatch makes the next call try again.
        FSnapshot = std::make_shared<const TCatalogSnapshot>(TCatalogSnapshot::Read(*this));
        FiSnapshotVersion = version;
    }
    return FSnapshot;
}

void TDmDatabase::DefQueryOrders(TOrders &AOrders)
{
    // The local shared_ptr keeps this snapshot alive while orders are filled, even if the module
    // later swaps in a newer one.
    const std::shared_ptr<const TCatalogSnapshot> snap = Snapshot();
    snap->DefQueryOrders(AOrders);
}

QSqlQuery &TDmDatabase::QueryTable(const QString &AsTableName)
{
    // This uses FQryDyn, which InsOptItem, IsFieldExist and InsFieldIfNotExist also run on. Any of
    // those calls replaces the result returned here.
    Exec(FQryDyn, QStringLiteral("SELECT *\r\nFROM %1").arg(QuoteIdent(AsTableName)));
    return FQryDyn;
}

QSqlQuery &TDmDatabase::QueryRows(const QString &AsTableName, const QString &AsOrderBy)
{
    // Walked once from first to last row: a forward-only cursor keeps no copy
    // of the rows it passed.
    FQryRows.setForwardOnly(true);
    // The table name is quoted, but AsOrderBy is appended as raw SQL text.
    QString sql = QStringLiteral("SELECT *\r\nFROM %1").arg(QuoteIdent(AsTableName));
    if (!AsOrderBy.isEmpty())
        sql += QStringLiteral("\r\nORDER BY ") + AsOrderBy;
    Exec(FQryRows, sql);
    return FQryRows;
}
