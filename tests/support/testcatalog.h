#pragma once
// A catalog file of the test's own: TDmDatabase on a file in a temporary
// directory, filled with INSERTs through a second connection.

#include "catalog/uDmDatabase.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <memory>

class TTestCatalog {
public:
    TTestCatalog();
    ~TTestCatalog();
    TTestCatalog(const TTestCatalog &) = delete;
    TTestCatalog &operator=(const TTestCatalog &) = delete;

    TDmDatabase &Db() { return *FDb; }
    QString File() const { return FFile; }

    // catg_expand as stored; pass QString() for NULL and "" for the empty text.
    void Catg(const QString &name, const QString &owner, double order, const QVariant &expand = 1,
              const QString &captionEn = QString(), const QString &caption = QString(),
              const QString &hint = QString());
    void Cmd(const QString &name, const QString &catg, double order);
    void Param(const QString &cmd, double order, const QString &name, const QString &type,
               const QString &optional = QString(), const QString &def = QString(),
               const QString &captionEn = QString(), const QString &caption = QString(),
               const QString &hint = QString());
    // Any statement; fails the test when it does not run.
    void Exec(const QString &sql, const QVariantList &values = {});
    void Begin() { FConn.transaction(); }
    void Commit() { FConn.commit(); }

private:
    QTemporaryDir FDir;
    QString FFile;
    QString FConnName;
    std::unique_ptr<TDmDatabase> FDb;
    QSqlDatabase FConn;
};
