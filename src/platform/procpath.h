#pragma once
// The executable of a running process. No state; safe from any thread.

#include <QString>
#include <QtGlobal>

// Full path of process AiPid's executable; empty when it cannot be read
// (the process is gone, or belongs to someone we may not look at).
QString GetProcessPathByPid(qint64 AiPid);
