#pragma once
// TMultiOrderParse: the reply parser behind both parser faces.
//
// Attribution of a reply to an order comes in two modes, chosen by
// gbWaitModuleRespond at each call:
//   - queue head (true, the program's setting): a reply answers the order at
//     the head of the device's queue while that order waits for its result;
//     the module's echo of the command is removed.
//   - echo (false): a line answers the order whose command text was the
//     previous non-empty line received from the device (its echo).

#include "comm/uParse.h"

#include <QStringList>

class TMultiOrderParse : public IParseSearch, public IParseOrder {
public:
    explicit TMultiOrderParse(const QString &AsSearchWord) : FsSearchWord(AsSearchWord) {}

    TDevice *AddNewDev(TDevices &ADevs, const QString &AsText, const TrBinding &ABinding) override;
    QList<TOrder *> GetArrOrder(TDevice &ADev, const QString &AsText) override;
    TOrderStatus GetQueryOrder(TQueryOrder &AOrder, TOdrParams &AParams, const QString &AsText) override;
    TOrderStatus GetSaveOrder(TOrder &AOrder, const QString &AsText) override;

    // The two attribution modes, callable directly.
    static QList<TOrder *> GetArrOrderByQueueHead(TDevice &ADev, const QString &AsText);
    static QList<TOrder *> GetArrOrderByEcho(TDevice &ADev, const QString &AsText);

    // Splits a search reply into fields: commas separate, and outside double
    // quotes so does every run of characters 1..32 (dropped at the ends and
    // around commas); "" inside quotes is one quote; a NUL ends the text.
    static QStringList SplitSearchFields(const QString &AsText);

    const QString &sSearchWord() const { return FsSearchWord; }

private:
    QString FsSearchWord;
};
