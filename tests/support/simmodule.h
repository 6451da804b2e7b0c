#pragma once
// Modules as the recording transceiver's responder: each test device gets a
// table of command values. A read "AT+X" is answered "+OK=" with X's value, a
// write "AT+X=v" stores v and is answered "+OK"; a command the module does not
// know, or one listed as failing, is answered "+ERR=-2", a write of one
// listed as read-only "+ERR=-3"; a silent module
// answers nothing (the order times out).

#include "recordingtrx.h"

#include <QHash>
#include <QSet>

struct TSimModule {
    QHash<QString, QString> Values; // command word -> comma text
    QSet<QString> Failing;          // command words answered with an error
    QSet<QString> ReadOnly;         // command words whose writes are refused (+ERR=-3)
    bool bSilent = false;
    QStringList Received;           // every text, as it came
};

class TSimModules {
public:
    // Installs itself as trx's responder.
    explicit TSimModules(TRecordingTrx &trx);
    TSimModule &Of(TDevice *dev) { return FModules[dev]; }

private:
    QHash<TDevice *, TSimModule> FModules;
};
