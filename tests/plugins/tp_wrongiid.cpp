// Another program's plug-in: the IID is not ours.
#include "tpservice.h"
class TTpWrongIid : public QObject, public IMirdoPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.example.OtherProgram.Plugin/1" FILE "tp_good.json")
    Q_INTERFACES(IMirdoPlugin)
    TP_PLUGIN_BODY("TpWrongIid")
};
#include "tp_wrongiid.moc"
