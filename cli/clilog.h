#pragma once
// The engine's log as a command-line user reads it: without --verbose only
// its warnings and hints, as plain lines on standard error, without the
// ">[Warn][who][time]" header the window's log puts above each message.

#include "support/uRichEditCtrl.h"

#include <cstdio>
#include <memory>

class TCliWarnSink : public ILogSink {
public:
    explicit TCliWarnSink(std::FILE *stream);
    void AddLines(const QList<TrLogLine> &lines) override;

private:
    QMutex FLock;
    std::FILE *FStream;
};

// The sink for a verb's log: every line with its header when verbose, else
// the warnings and hints alone, plain.
std::shared_ptr<ILogSink> CliLogSink(bool verbose);
