/*
 * Picks a reader's catalog: the user's own database as TDmDatabase chooses it, or the shipped
 * data.db when the user's file is absent and the shipped one exists.
 */
#include "catalog/uCatalogFile.h"

#include "catalog/uDmDatabase.h"
#include "platform/paths.h"
#include "support/uPublic.h"

#include <QFileInfo>

QString ReaderCatalogFileFrom(const QString &AsDataDb, const QString &AsEthCareDb, const QString &AsShipped)
{
    const QString own = TDmDatabase::ChooseDbFile(AsDataDb, AsEthCareDb);
    if (QFileInfo::exists(own) || !QFileInfo::exists(AsShipped))
        return own;
    return AsShipped;
}

QString ReaderCatalogFile()
{
    return ReaderCatalogFileFrom(GetDataDbFile(), GetEthCareDbFile(), ShippedFilePath(QStringLiteral("data.db")));
}
