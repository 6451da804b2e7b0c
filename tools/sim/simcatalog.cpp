// The simulator's commands from a catalog file: what the tool would read is
// what the simulated module knows, starting from the catalog's defaults.

#include "simcommands.h"

#include "catalog/uDmDatabase.h"
#include "model/uOrder.h"

bool TSimCommandSet::FromCatalog(const QString &fileName, TSimCommandSet &set, QString *error)
{
    TOrders orders;
    try {
        TDmDatabase db(fileName, omReadOnly);
        db.DefQueryOrders(orders);
    } catch (const EMirdoError &e) {
        if (error)
            *error = e.Message();
        return false;
    }
    set = TSimCommandSet();
    for (int i = 0; i < orders.Count(); ++i) {
        const auto *q = static_cast<const TQueryOrder *>(orders.GetItem(i));
        set.Set(q->sCmdWord(), q->Params.sParamsDef());
    }
    return true;
}
