// Our IID, but metadata for an API version we do not speak.
#include "tpservice.h"
class TTpWrongApi : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID FILE "tp_wrongapi.json")
    Q_INTERFACES(IMirdoPlugin)
    TP_PLUGIN_BODY("TpWrongApi")
};
#include "tp_wrongapi.moc"
