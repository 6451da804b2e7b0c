/*
 * Makes a temporary directory, in /dev/shm when it exists, and opens TDmDatabase on data.db inside
 * it. A second SQLite connection under a unique name inserts rows into the same file. Catg, Cmd
 * and Param build parameterized INSERTs with default captions, and Exec throws std::runtime_error
 * when a statement cannot be prepared or run. The destructor removes the second connection and
 * resets the database before the members go, and FDir, declared first, deletes the directory last.
 */
#include "testcatalog.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

namespace {
// Memory-backed when the machine has it: SQLite syncs every statement, and
// tests write many.
QString TempBase()
{
    // QTemporaryDir replaces the XXXXXX with a unique suffix.
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/mirdo-test-XXXXXX")
                                                     : QDir::temp().filePath(QStringLiteral("mirdo-test-XXXXXX"));
}
} // namespace

TTestCatalog::TTestCatalog()
    : FDir(TempBase())
    , FFile(FDir.filePath(QStringLiteral("data.db")))
    , FConnName(QStringLiteral("testcatalog-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    FDb = std::make_unique<TDmDatabase>(FFile);
    FConn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnName);
    FConn.setDatabaseName(FFile);
    // When this throws, the already-built members are destroyed, and the directory goes with FDir.
    if (!FConn.open())
        throw std::runtime_error("cannot open the test catalog");
}

TTestCatalog::~TTestCatalog()
{
    FConn.close();
    // The handle is dropped before removeDatabase, which expects no live handle to the connection.
    FConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(FConnName);
    FDb.reset();
}

void TTestCatalog::Exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(FConn);
    if (!q.prepare(sql))
        throw std::runtime_error(q.lastError().text().toStdString());
    // Values bind positionally, in the order of the ? marks.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error(q.lastError().text().toStdString());
}

void TTestCatalog::Catg(const QString &name, const QString &owner, double order, const QVariant &expand,
                        const QString &captionEn, const QString &caption, const QString &hint)
{
    // A null caption stores name + "_zh" and a null captionEn stores name, so Catg("net", ...)
    // stores "net_zh" and "net". An empty "" is kept as given, and enable and visible are always
    // 1.
    Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, "
                        "catg_own_category, catg_order, catg_enable, catg_visible, catg_expand) "
                        "VALUES (?, ?, ?, ?, ?, ?, 1, 1, ?)"),
         {name, caption.isNull() ? name + QStringLiteral("_zh") : caption,
          captionEn.isNull() ? name : captionEn, hint, owner, order, expand});
}

void TTestCatalog::Cmd(const QString &name, const QString &catg, double order)
{
    Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"),
         {name, catg, order});
}

void TTestCatalog::Param(const QString &cmd, double order, const QString &name, const QString &type,
                         const QString &optional, const QString &def, const QString &captionEn,
                         const QString &caption, const QString &hint)
{
    // Same caption defaults as Catg; the values follow the column list one to one.
    Exec(QStringLiteral("INSERT INTO param (param_own_cmd, param_order, param_name, param_type, param_optional, "
                        "param_def, param_caption_en, param_caption, param_hint) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
         {cmd, order, name, type, optional, def, captionEn.isNull() ? name : captionEn,
          caption.isNull() ? name + QStringLiteral("_zh") : caption, hint});
}
