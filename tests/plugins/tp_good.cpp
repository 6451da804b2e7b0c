// A plug-in as it should be.
#include "tpservice.h"
class TTpGood : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "tp_good.json")
    Q_INTERFACES(IMirdoPlugin)
    TP_PLUGIN_BODY("TpGood")
};
#include "tp_good.moc"
