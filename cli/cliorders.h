#pragma once
// What read and write share: the catalog, queuing orders as the window's
// workflows do, running the queue to its end, and the result texts.

#include "cliudp.h"

#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

class TOrders;
class TQueryOrder;

// The catalog's query orders (one per command, in catalog order, with their
// parameters) from FILE, or from the program's catalog when FILE is empty.
// With readOnlyWords, the words of the commands the catalog marks read-only
// land there too. False with a message on stderr when it cannot be read.
bool CliLoadCatalogOrders(const QString &file, TOrders &orders, QSet<QString> *readOnlyWords = nullptr);

// Hands the orders to the engine's order runner for the device, in order, and
// runs the event loop until the runner says that device's queue is done
// (every order answered, or the rest dropped after a failure or a time-out).
// Each finished order is logged through log (when not null).
void CliRunOrders(ISend &trx, TDevice &dev, const QList<TOrder *> &orders, TRichEditCtrl *log);

// The catalog's command for a word typed in any case ("uart" is UART); null
// when the catalog has none.
TQueryOrder *CliFindCatalogCmd(const TOrders &catalog, const QString &word);

// An order's result in words: "ok", "failed (+ERR=-3)" (with the module's
// reply when there was one), "timed out", "not run" (dropped after an
// earlier failure). --json keeps the status names.
QString CliStatusText(const TOrder &order);
// The result line of one order: "CMD=values" for a read that succeeded,
// otherwise "CMD: " and its status in words.
QString CliResultLine(const TOrder &order);
// After a serial read or write: when an order timed out, the likely cause
// on standard error.
void CliHintTimedOut(const TCliUdpOptions &o, const QList<TOrder *> &orders);
// The result line of a finished order in the log (when there is one): a
// success line, or a warning.
void CliLogResult(TRichEditCtrl *log, const TOrder &order, const TDevice &dev);
QString CliCmdWord(const TOrder &order);
// Ends a verb's output: with --json the device and its command results as one
// document (plain lines were printed as they came). The exit code: ok when allOk.
int CliFinishResults(const TDevice &dev, const QJsonArray &results, bool json, bool allOk);
