/*
 * Builds the AT texts of query and save orders and gives TOrders its factory, its lookup by
 * command word and its membership test.
 */
#include "model/uOrder.h"

// Returns the enumerator's own identifier; a value outside the enum yields an empty string.
QString OrderStatusName(TOrderStatus s)
{
    switch (s) {
    case osUnExecuted: return QStringLiteral("osUnExecuted");
    case osFailure: return QStringLiteral("osFailure");
    case osSuccess: return QStringLiteral("osSuccess");
    case osWaitResult: return QStringLiteral("osWaitResult");
    case osRequestTimedOut: return QStringLiteral("osRequestTimedOut");
    }
    return QString();
}

QString TQueryOrder::EncodeToSend(const QString &cmdWord)
{
    // For "VER" this gives "AT+VER\r\n".
    return QStringLiteral("AT+") + cmdWord + QStringLiteral("\r\n");
}

void TSaveOrder::SetCmdParams(const QString &cmdWord, const QString &params)
{
    FCmdWord = cmdWord;
    Params.SetParamsChanged(params); // the list is empty: nothing is stored
    sToSendText = EncodeToSend(cmdWord, params);
}

// The raw params string is sent as given, not rebuilt from Params: ("WANN", "1,2") gives
// "AT+WANN=1,2\r\n".
QString TSaveOrder::EncodeToSend(const QString &cmdWord, const QString &params)
{
    return QStringLiteral("AT+") + cmdWord + QLatin1Char('=') + params + QStringLiteral("\r\n");
}

// The list owns every order it creates; the returned pointer stays valid until Clear or the list's
// destruction.
TOrder *TOrders::AddEx(TOrderClass cls)
{
    std::unique_ptr<TOrder> o;
    switch (cls) {
    case TOrderClass::Query: o = std::make_unique<TQueryOrder>(); break;
    case TOrderClass::Save: o = std::make_unique<TSaveOrder>(); break;
    case TOrderClass::Search: o = std::make_unique<TSearchOrder>(); break;
    case TOrderClass::Manager: o = std::make_unique<TManagerOrder>(); break;
    case TOrderClass::Order: {
        // TOrder's constructor is protected, so the plain kind needs this local subclass.
        struct TPlainOrder : TOrder { TPlainOrder() : TOrder(TOrderClass::Order) {} };
        o = std::make_unique<TPlainOrder>();
        break;
    }
    }
    FItems.push_back(std::move(o));
    return FItems.back().get();
}

TQueryOrder *TOrders::AddQuery(const QString &cmdWord)
{
    // AddEx(Query) always creates a TQueryOrder, which this cast relies on.
    auto *o = static_cast<TQueryOrder *>(AddEx(TOrderClass::Query));
    o->SetCmdWord(cmdWord);
    return o;
}

TSaveOrder *TOrders::AddSave(const QString &cmdWord, const QString &params)
{
    auto *o = static_cast<TSaveOrder *>(AddEx(TOrderClass::Save));
    o->SetCmdParams(cmdWord, params);
    return o;
}

// Only Query orders are compared, so a manager order with the same word is never returned; the
// first match wins.
TQueryOrder *TOrders::FindQueryCmd(const QString &cmdWord) const
{
    for (const auto &o : FItems)
        if (o->OrderClass() == TOrderClass::Query) {
            auto *q = static_cast<TQueryOrder *>(o.get());
            if (q->sCmdWord() == cmdWord)
                return q;
        }
    return nullptr;
}

bool TOrders::Contains(const TOrder *order) const
{
    // Compares addresses only, so a caller can check whether a pointer it holds is still owned
    // here.
    for (const auto &o : FItems)
        if (o.get() == order)
            return true;
    return false;
}
