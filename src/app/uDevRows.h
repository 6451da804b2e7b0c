#pragma once
// Names and captions of the grid's header rows for devices: one row for the
// selection, one for the device whose parameters are shown.

#include <QString>

class TDevices;

// One header row for all devices: the MAC is not part of the name.
QString GetDevRowName(const QString &AsMac);
QString GetDevRowCaption(const QString &AsMac);

QString GetDevsRowName(const TDevices &ADevs);
// The selection summed up (SelectedDevsText over the registry's selection).
QString GetDevsRowCaption(const TDevices &ADevs);
