#pragma once
// A pseudo-terminal pair for serial tests: the code under test opens the slave
// path as its serial port; the test plays the far end on the master side.

#include <QByteArray>
#include <QString>

namespace testsupport {
class TPtyPair {
public:
    TPtyPair();
    ~TPtyPair();
    TPtyPair(const TPtyPair &) = delete;
    TPtyPair &operator=(const TPtyPair &) = delete;

    bool IsValid() const { return FMaster >= 0; }
    QString SlavePath() const { return FSlavePath; }
    int MasterFd() const { return FMaster; }

    // Writes all bytes to the far end; false on error.
    bool Write(const QByteArray &bytes);
    // Bytes read from the master side while the event loop runs for ms.
    QByteArray ReadFor(int ms);
    // Reads (keeping the event loop running) until the collected bytes contain
    // expected or timeoutMs passes; returns everything collected.
    QByteArray ReadUntil(const QByteArray &expected, int timeoutMs);
    // Hangs up: the far end goes away.
    void CloseMaster();

private:
    QByteArray ReadAvailable();
    int FMaster = -1;
    QString FSlavePath;
};
}
