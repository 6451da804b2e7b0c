#pragma once
// The text that sums up a device selection, as the grid's header row and the
// network transceiver's hint show it.

#include <QString>

// How many devices are selected and the MAC of the first and the last of them
// (the last is used only when more than one is selected), followed by the
// reminder that edits go to every selected device.
QString SelectedDevsText(int AiCount, const QString &AsFirstMac, const QString &AsLastMac);
