// 100,000 header-and-message pairs written from another thread into the main
// log view; measures the time until every line is in the view and the peak
// resident memory of the process.

#include "app/uLogView.h"
#include "support/uGlobals.h"
#include "support/uRichEditCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

// Reads VmHWM, the peak resident set size in kilobytes, from this process's Linux status file; -1
// when the file cannot be opened or has no such line.
static long PeakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

int main(int argc, char **argv)
{
    // Set without checking the environment, so the view always runs offscreen and needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kPairs = 100000;

    TLogView view;
    view.resize(800, 600);
    view.show();
    auto sink = std::make_shared<TGuiLogSink>(&view);
    TRichEditCtrl log(sink, QStringLiteral("UDP"));
    log.HeadFilter = gDefHeadFilter;
    gbShowStream = true;

    QElapsedTimer t;
    t.start();
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; i < kPairs; ++i)
            log.AddTx(QStringLiteral("AT+WANN=STATIC,192.168.0.%1,255.255.255.0,192.168.0.1").arg(i % 250));
    }));
    writer->start();
    // Each AddTx adds a header row and a message row, so the loop waits for 2 × 100,000 rows;
    // WaitForMoreEvents blocks between deliveries instead of spinning.
    while (view.Model()->rowCount() < 2 * kPairs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The time is taken before joining the writer, so it ends when the last row reaches the view.
    const qint64 ms = t.elapsed();
    writer->wait();
    QCoreApplication::processEvents();
    std::printf("rows=%d\n", view.Model()->rowCount());
    std::printf("log_100k: ms=%lld peak_mb=%ld\n", static_cast<long long>(ms), PeakRssKb() / 1024);
    return 0;
}
