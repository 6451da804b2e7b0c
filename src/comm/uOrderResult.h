#pragma once
// The line a finished read or set order leaves in a log: "status-MAC-[CMD]",
// the status being "Query success", "Set fail", "Request Timed Out" and so on.

#include "model/uOrder.h"

#include <QString>

QString OrderResultLine(const TOrder &AOrder, const QString &AsMac);
