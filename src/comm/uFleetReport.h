#pragma once
// What a run over many modules leaves behind: the apply report (one line per
// module: MAC, address before and after, the commands changed, unchanged and
// failed, status, error, seconds) and the inventory (address, MAC, name,
// version, local address, one column per command read, status, error), each
// as CSV or JSON.

#include "comm/uFleetRun.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

// "mac,ip_before,ip_after,changed,unchanged,failed,status,error,seconds"; the
// command lists are separated by spaces.
QByteArray FleetReportCsv(const QList<TrFleetRow> &ARows);
QJsonArray FleetReportJson(const QList<TrFleetRow> &ARows);

// "ip,mac,name,version,local,CMD...,status,error"; a command that could not
// be read leaves its cell empty and says why in error.
QByteArray FleetInventoryCsv(const QList<TrFleetRow> &ARows, const QStringList &AWords);
QJsonArray FleetInventoryJson(const QList<TrFleetRow> &ARows, const QStringList &AWords);

// Writes bytes in one step; false with the path and the reason.
bool FleetSaveFile(const QString &AsFile, const QByteArray &AData, QString *AsError);
