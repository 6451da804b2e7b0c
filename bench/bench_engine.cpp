// Cost of the exchange engine per order: 200 devices x 40 read orders go
// through queue -> send pass -> transport -> reply -> parser -> callback, with
// a transport that answers every text at once (echo and answer in one piece,
// as a module does). Prints the median over several runs, in microseconds per
// completed order, as its last line.
#include "comm/uTRX.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDevices = 200;
constexpr int kOrdersPerDevice = 40;
constexpr int kParams = 4;
constexpr int kRuns = 15;

class TAnsweringTrx : public TTrx {
public:
    QHash<QString, QString> Replies; // sent text -> what the module answers

    TDevice *GetCurrentDev() override { return nullptr; }
    void SetCurrentDev(TDevice *) override {}
    QString GetDevsHint() override { return QString(); }
    void SetTrxParam(const std::any &) override {}
    bool GetIsActive() override { return true; }
    bool SetIsActive(bool) override { return true; }
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink>) override { return nullptr; }

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override { PerformParseOrder(ADev, Replies.value(AsStr)); }
};

double RunOnce()
{
    TAnsweringTrx trx;
    trx.SetQueueParams(3600 * 1000, 3); // the passes are driven below
    long results = 0, failures = 0, texts = 0;
    trx.RegisterOnRcvStr([&](TDevice *, const QString &) { ++texts; });
    trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        ++results;
        failures += o->OrderStatus() != osSuccess;
    });

    // The catalog's part (creating the orders) is not measured.
    for (int d = 0; d < kDevices; ++d) {
        TrBinding b{"10.0.0.1", 48899, QStringLiteral("10.0.%1.%2").arg(d / 250).arg(d % 250 + 1), 48899, 0};
        TDevice *dev = trx.GetDevices().AddEx(b.sPeerIp, QStringLiteral("ACCF23%1").arg(d, 6, 10, QLatin1Char('0')),
                                              "GW", "1.0", b);
        dev->DbChecked = true;
        for (int i = 0; i < kOrdersPerDevice; ++i) {
            TQueryOrder *o = dev->Orders.AddQuery(QStringLiteral("CMD%1").arg(i, 2, 10, QLatin1Char('0')));
            for (int p = 0; p < kParams; ++p)
                o->Params.Add();
            trx.Replies.insert(o->sToSendText, o->sToSendText + QStringLiteral("\r\n+OK=192.168.0.7,\"a b\",%1,on\r\n").arg(i));
        }
    }

    QElapsedTimer t;
    t.start();
    for (int d = 0; d < kDevices; ++d) {
        TDevice *dev = trx.GetDevices().GetItem(d);
        for (int i = 0; i < dev->Orders.Count(); ++i) {
            trx.GetRunner().Enqueue(dev, dev->Orders.GetItem(i));
        }
    }
    trx.tmrSendTimer(); // one tick: every reply starts the next pass at once
    const qint64 ns = t.nsecsElapsed();

    const long expected = long(kDevices) * kOrdersPerDevice;
    if (results != expected || failures != 0 || texts != expected) {
        std::fprintf(stderr, "engine: %ld results (%ld failed), %ld texts; expected %ld\n", results, failures, texts,
                     expected);
        std::exit(1);
    }
    return double(ns) / 1000.0 / double(expected);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) {
        runs.push_back(RunOnce());
        std::printf("run %d: %.3f us/order\n", r + 1, runs.back());
    }
    std::sort(runs.begin(), runs.end());
    std::printf("%d devices x %d read orders, %d runs\n", kDevices, kOrdersPerDevice, kRuns);
    std::printf("engine_us_per_order: %.2f\n", runs[runs.size() / 2]);
    return 0;
}
