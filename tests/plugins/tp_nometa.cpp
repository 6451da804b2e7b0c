// Our IID without any metadata file.
#include "tpservice.h"
class TTpNoMeta : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MIRDO_PLUGIN_IID)
    Q_INTERFACES(IMirdoPlugin)
    TP_PLUGIN_BODY("TpNoMeta")
};
#include "tp_nometa.moc"
