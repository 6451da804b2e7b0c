// Our IID, metadata without an Id.
#include "tpservice.h"
class TTpNoId : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "tp_noid.json")
    Q_INTERFACES(IMirdoPlugin)
    TP_PLUGIN_BODY("TpNoId")
};
#include "tp_noid.moc"
