/*
 * Declares an order base that counts sends and tracks a status, four kinds that each rebuild their
 * send text when their word is set, and TOrders, which owns them. The base constructor is
 * protected and fixes the class for life, so OrderClass() can be used to pick the static_cast to
 * the matching kind. Send text, counter and status are independent: nothing here changes the
 * status or counter when the text is sent or a reply arrives.
 */
#pragma once
// Orders: one AT exchange with one module each, the text it puts on the wire,
// and where it stands. A device owns its orders in a TOrders; its send queue
// only refers to them.

#include "model/uParam.h"

#include <QString>
#include <memory>
#include <vector>

// Every order starts as osUnExecuted.
enum TOrderStatus { osUnExecuted, osFailure, osSuccess, osWaitResult, osRequestTimedOut };

// Identifies the kind an order was created as.
enum class TOrderClass { Order, Query, Save, Search, Manager };

QString OrderStatusName(TOrderStatus s);

class TOrder {
public:
    virtual ~TOrder() = default;

    QString sToSendText;
    QString sNewRcv;

    int iSendedNum() const { return FSendedNum; }
    void IncSendNum() { ++FSendedNum; }
    // Sets the count back to zero so a later pass counts its sends afresh.
    void ResetSendNum() { FSendedNum = 0; }

    TOrderClass OrderClass() const { return FOrderClass; }
    TOrderStatus OrderStatus() const { return FOrderStatus; }
    void SetOrderStatus(TOrderStatus s) { FOrderStatus = s; }

protected:
    explicit TOrder(TOrderClass cls) : FOrderClass(cls) {}

private:
    friend class TOrders;
    int FSendedNum = 0;
    TOrderClass FOrderClass;
    TOrderStatus FOrderStatus = osUnExecuted;
};

class TQueryOrder : public TOrder {
public:
    TQueryOrder() : TOrder(TOrderClass::Query) {}

    const QString &sCmdWord() const { return FCmdWord; }
    // Setting the word rebuilds sToSendText, so a text assigned by hand is lost on the next
    // SetCmdWord.
    void SetCmdWord(const QString &w) { FCmdWord = w; sToSendText = EncodeToSend(w); }

    TOdrParams Params;
    QString sCatg;
    bool bExpand = false;

    static QString EncodeToSend(const QString &cmdWord);

private:
    QString FCmdWord;
};

class TSaveOrder : public TOrder {
public:
    TSaveOrder() : TOrder(TOrderClass::Save) {}

    const QString &sCmdWord() const { return FCmdWord; }
    TOdrParams Params; // created empty and never filled

    void SetCmdParams(const QString &cmdWord, const QString &params);
    static QString EncodeToSend(const QString &cmdWord, const QString &params);

private:
    QString FCmdWord;
};

class TSearchOrder : public TOrder {
public:
    TSearchOrder() : TOrder(TOrderClass::Search) {}

    const QString &sSearchWord() const { return FSearchWord; }
    void SetSearchWord(const QString &w) { FSearchWord = w; sToSendText = EncodeToSend(w); }

    // A search word goes out unchanged, with no AT prefix and no line end.
    static QString EncodeToSend(const QString &searchWord) { return searchWord; }

private:
    QString FSearchWord;
};

class TManagerOrder : public TOrder {
public:
    TManagerOrder() : TOrder(TOrderClass::Manager) {}

    const QString &sCmdWord() const { return FCmdWord; }
    // Uses the query encoding, so a manager order sends "AT+" word and a line end, never
    // parameters.
    void SetCmdWord(const QString &w) { FCmdWord = w; sToSendText = TQueryOrder::EncodeToSend(w); }

private:
    QString FCmdWord;
};

class TOrders {
public:
    TOrders() = default;
    // Not copyable: the items are unique_ptrs and callers hold raw pointers into them.
    TOrders(const TOrders &) = delete;
    TOrders &operator=(const TOrders &) = delete;

    // The last non-empty line received from the device, for echo matching.
    QString sPriorRcv;

    TOrder *AddEx(TOrderClass cls);
    TQueryOrder *AddQuery(const QString &cmdWord);
    TSaveOrder *AddSave(const QString &cmdWord, const QString &params);
    TQueryOrder *FindQueryCmd(const QString &cmdWord) const;

    // at() throws std::out_of_range for an index outside 0 .. Count()-1.
    TOrder *GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // Destroys every order, so all pointers handed out by AddEx, AddQuery and AddSave dangle
    // afterwards.
    void Clear() { FItems.clear(); }
    bool Contains(const TOrder *order) const;

private:
    std::vector<std::unique_ptr<TOrder>> FItems;
};
