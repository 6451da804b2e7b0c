#pragma once
// The catalog that a reader (mirdo-cli, mirdo-sim) opens when it is given no
// file: the user's own, as the window would open it (data.db, else EthCare.db);
// when there is none yet (the window never ran on this account), the shipped
// catalog, wherever the program's tree was put.

#include <QString>

QString ReaderCatalogFile();

// The same choice among given files.
QString ReaderCatalogFileFrom(const QString &AsDataDb, const QString &AsEthCareDb, const QString &AsShipped);
