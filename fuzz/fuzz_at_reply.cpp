// What a module answers to AT commands (or anything else a host sends from a
// module's address): pieces of text go to the reply parser in either
// attribution mode, and every order they answer is judged as the runner would.
// Input: a mode byte, then pieces separated by 0xFE.

#include "comm/uParseImpl.h"
#include "comm/uUdpSvr.h"
#include "fuzzinput.h"
#include "support/uGlobals.h"

#include "../tests/support/queuefortest.h"

#include <cstdlib>

static void Judge(TMultiOrderParse &parser, TOrder *order)
{
    if (order->OrderClass() == TOrderClass::Save) {
        parser.GetSaveOrder(*order, order->sNewRcv);
    } else {
        auto *query = static_cast<TQueryOrder *>(order);
        parser.GetQueryOrder(*query, query->Params, query->sNewRcv);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t mode = fuzzinput::TakeByte(data, size);
    gbWaitModuleRespond = (mode & 1) != 0;
    const bool utf8 = (mode & 2) != 0;

    TDevice dev;
    TQueueForTest queue;
    TQueryOrder *ver = dev.Orders.AddQuery(QStringLiteral("VER"));
    ver->Params.Add();
    TQueryOrder *uart = dev.Orders.AddQuery(QStringLiteral("UART"));
    for (int i = 0; i < 5; ++i)
        uart->Params.Add();
    TSaveOrder *wann = dev.Orders.AddSave(QStringLiteral("WANN"), QStringLiteral("static,10.0.0.7,255.255.255.0,10.0.0.1"));
    for (TOrder *o : {static_cast<TOrder *>(ver), static_cast<TOrder *>(uart), static_cast<TOrder *>(wann)})
        queue.Push(dev, o);
    ver->SetOrderStatus(osWaitResult);

    TMultiOrderParse parser(gsDefSearchWord);
    const QList<QByteArray> pieces = fuzzinput::Bytes(data, size).split('\xFE');
    for (const QByteArray &piece : pieces) {
        const QString text = utf8 ? QString::fromUtf8(piece) : UdpAsciiDecode(piece);
        const QList<TOrder *> answered = parser.GetArrOrder(dev, text);
        for (TOrder *o : answered) {
            if (o != ver && o != uart && o != wann)
                std::abort(); // a reply may only answer an order of this device
            Judge(parser, o);
        }
    }
    return 0;
}
