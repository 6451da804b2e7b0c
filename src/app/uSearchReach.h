#pragma once
// The window's side of searching beyond the broadcast: a search sent to the
// address blocks of the search drop-down, and the "Why is nothing found?"
// report over what the last search found.

#include <QString>

class ISend;
class QWidget;

// When AsBlocks is not blank and the transceiver is the UDP one: starts the
// paced unicast search and returns true with *AiSendMs the time the sending
// takes. False with *AsError set for a malformed list or a block too large;
// false with *AsError empty when there is nothing to do (broadcast instead).
bool StartBlockSearch(ISend *ASend, const QString &AsBlocks, int *AiSendMs, QString *AsError);

// The doctor's report for this machine, with the answers of the last search
// when ASend is the UDP transceiver.
QString DoctorTextFor(ISend *ASend, quint16 AwSearchPort);

// Shows that report in a window of its own (objectName "doctorDialog").
void ShowDoctorDialog(QWidget *AParent, ISend *ASend, quint16 AwSearchPort);
