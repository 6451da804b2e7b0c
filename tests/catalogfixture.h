#pragma once
// Shared by the catalog tests: raw access to a catalog file through a
// connection of its own (as another program, or a catalog editor, would
// reach it), row builders, and a compact text form of query orders.

#include "model/uOrder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

class TRawDb {
public:
    explicit TRawDb(const QString &file, const QString &options = QString())
    {
        static int counter = 0;
        FName = QStringLiteral("raw_%1").arg(++counter);
        FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        FDb.setDatabaseName(file);
        FDb.setConnectOptions(options);
        FOpen = FDb.open();
        // Test set-up writes many rows; waiting for the disk on each is no part of what is tested.
        if (FOpen)
            QSqlQuery(FDb).exec(QStringLiteral("PRAGMA synchronous = OFF"));
    }
    ~TRawDb()
    {
        FDb.close();
        FDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
    }
    TRawDb(const TRawDb &) = delete;
    TRawDb &operator=(const TRawDb &) = delete;

    bool IsOpen() const { return FOpen; }
    QString LastError() const { return FLastError; }

    // Runs one statement with bound values; false (and LastError) on failure.
    bool Exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(FDb);
        if (!q.prepare(sql)) {
            FLastError = q.lastError().text();
            return false;
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            FLastError = q.lastError().text();
            return false;
        }
        return true;
    }

    // Every row of a query, its columns joined with "|" (NULL shows as <null>).
    QStringList Rows(const QString &sql, const QVariantList &values = {})
    {
        QStringList rows;
        QSqlQuery q(FDb);
        if (!q.prepare(sql)) {
            FLastError = q.lastError().text();
            return {QStringLiteral("<error: %1>").arg(FLastError)};
        }
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            FLastError = q.lastError().text();
            return {QStringLiteral("<error: %1>").arg(FLastError)};
        }
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cols.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The user tables, sorted.
    QStringList Tables()
    {
        return Rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                   "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    }

    // name|type|notnull|default|pk of every column, in table order.
    QStringList Columns(const QString &table)
    {
        return Rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"),
                    {table});
    }

    // Schema and content of the whole catalog, for "nothing changed" checks.
    QStringList Dump()
    {
        QStringList all = Rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"));
        for (const QString &t : Tables())
            all << Rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(t));
        return all;
    }

    bool AddCatg(const QString &name, const QString &owner, double order, const QVariant &expand = 1)
    {
        return Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, "
                                   "catg_own_category, catg_order, catg_expand) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {name, name + QStringLiteral("-zh"), name + QStringLiteral("-en"), QString(), owner, order,
                     expand});
    }

    bool AddCmd(const QString &name, const QString &catg, double order)
    {
        return Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES (?, ?, ?)"),
                    {name, catg, order});
    }

    bool AddParam(const QString &cmd, const QString &name, double order,
                  const QString &type = QStringLiteral("TcxTextEditProperties"),
                  const QString &optional = QString(), const QString &def = QString())
    {
        return Exec(QStringLiteral("INSERT INTO param (param_name, param_caption, param_caption_en, param_hint, "
                                   "param_type, param_optional, param_def, param_own_cmd, param_order) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {name, name + QStringLiteral("-zh"), name + QStringLiteral("-en"), name + QStringLiteral("-hint"),
                     type, optional, def, cmd, order});
    }

private:
    QString FName;
    QSqlDatabase FDb;
    bool FOpen = false;
    QString FLastError;
};

// "WORD@category(p1,p2)" per query order, in collection order.
inline QStringList OrderList(const TOrders &orders)
{
    QStringList out;
    for (int i = 0; i < orders.Count(); ++i) {
        const auto *o = static_cast<const TQueryOrder *>(orders.GetItem(i));
        QStringList params;
        for (int j = 0; j < o->Params.Count(); ++j)
            params << o->Params.GetItem(j)->sParamName;
        out << QStringLiteral("%1@%2(%3)").arg(o->sCmdWord(), o->sCatg, params.join(QLatin1Char(',')));
    }
    return out;
}
