#pragma once
// What read and write share: the catalog, queuing orders as the window's
// workflows do, running the queue to its end, and the result texts.

#include "cliudp.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

class TOrders;

// The catalog's query orders (one per command, in catalog order, with their
// parameters) from FILE, or from the program's catalog when FILE is empty.
// False with a message on stderr when it cannot be read.
bool CliLoadCatalogOrders(const QString &file, TOrders &orders);

// Marks each order unexecuted and queues it on the device, in order.
void CliQueueOrders(TDevice &dev, const QList<TOrder *> &orders);

// Runs the send passes until the device's queue is empty (every order
// answered, or the rest dropped after a failure or a time-out). False when
// even the longest possible exchange should have ended by now.
bool CliRunQueue(TDevice &dev, int orderCount, const TCliUdpOptions &o);

// The result line of one order: "CMD=values" for a read that succeeded,
// otherwise "CMD: " and its status.
QString CliResultLine(const TOrder &order);
// The result line of a finished order in the log (when there is one): a
// success line, or a warning.
void CliLogResult(TRichEditCtrl *log, const TOrder &order, const TDevice &dev);
QString CliCmdWord(const TOrder &order);
// Ends a verb's output: with --json the device and its command results as one
// document (plain lines were printed as they came). The exit code: ok when allOk.
int CliFinishResults(const TDevice &dev, const QJsonArray &results, bool json, bool allOk);
