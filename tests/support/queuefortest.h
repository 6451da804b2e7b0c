#pragma once
// Queues orders on a device that belongs to no transceiver (parser and
// registry tests), through a runner of its own: the runner is the only one
// that may touch a queue. The runner's timer runs on a manual clock that
// nobody advances, so no pass ever runs by itself.

#include "comm/uOrderRunner.h"
#include "platform/manualclock.h"

class TQueueForTest : private IOrderWire {
public:
    TQueueForTest() : FRunner(FNoDevices, *this, FClock) {}
    void Push(TDevice &ADev, TOrder *AOrder) { FRunner.Enqueue(&ADev, AOrder); }

private:
    void SendOrder(TDevice *, TOrder *) override {}
    qint64 ReadyAtMs(const TDevice *) const override { return 0; }

    TManualClock FClock;
    TDevices FNoDevices;
    TOrderRunner FRunner;
};
