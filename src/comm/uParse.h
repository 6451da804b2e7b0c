#pragma once
// The reply parser's two faces. The transceiver hands text from a known device
// to IParseOrder and a datagram from an unknown sender to IParseSearch.
// Parser objects are shared (std::shared_ptr); one object may serve both faces.

#include "comm/uDevice.h"
#include "model/uOrder.h"

#include <QList>
#include <QString>

class IParseSearch {
public:
    virtual ~IParseSearch() = default;
    // A valid search reply becomes a new registry entry; anything else nullptr.
    virtual TDevice *AddNewDev(TDevices &ADevs, const QString &AsText, const TrBinding &ABinding) = 0;
};

class IParseOrder {
public:
    virtual ~IParseOrder() = default;
    // The orders of ADev that AsText answers, each with sNewRcv set to its part.
    virtual QList<TOrder *> GetArrOrder(TDevice &ADev, const QString &AsText) = 0;
    // Judges a read reply, stores the values read into AParams' queried slot on
    // success. The status is returned, not stored: the order runner sets it.
    virtual TOrderStatus GetQueryOrder(TQueryOrder &AOrder, TOdrParams &AParams, const QString &AsText) = 0;
    // Judges a set reply (the runner stores the status).
    virtual TOrderStatus GetSaveOrder(TOrder &AOrder, const QString &AsText) = 0;
};
