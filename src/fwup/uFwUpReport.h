#pragma once
// The report of an upgrade of many modules: one CSV line per module with its
// MAC, address, version before and after, status, error and seconds.

#include "fwup/uMassFwUp.h"

#include <QString>

QString FwUpReportCsv(const QList<TrFwUpRow> &ARows);
// Writes the report in one step (a failed save leaves the old file); false
// with the file and the reason in *AsWhy.
bool SaveFwUpReport(const QString &AsFileName, const QList<TrFwUpRow> &ARows, QString *AsWhy = nullptr);
