#pragma once
// CAN gateway status reports: with --can-status MS every module sends a
// datagram of status frames every MS milliseconds to whoever talked to it
// last. By default the reports look like a busy gateway: packet and byte
// counters rising, now and then a buffer overflow, socket links dropping and
// coming back. --can-code CODE=VALUE (repeatable) sends fixed reports instead.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

#include <map>
#include <vector>

class QCommandLineParser;
class QTimer;
class TSimUdpFront;

struct TSimCanOptions {
    int iPeriodMs = 0;                     // 0: no reports
    QList<QPair<quint8, quint32>> Fixed;   // empty: the simulated gateway
};

void SimCanAddOptions(QCommandLineParser &parser);
bool SimCanParseOptions(const QCommandLineParser &parser, TSimCanOptions &o, QString *error);

// One status frame: AA 00 code value(4, most significant first) 55.
QByteArray SimCanFrame(quint8 code, quint32 value);

class TSimCanReporter : public QObject {
    Q_OBJECT
public:
    TSimCanReporter(TSimUdpFront &front, const TSimCanOptions &o, quint32 seed, QObject *parent = nullptr);
    void Start();
    // The next report of module i (the frames of one datagram).
    QByteArray NextReport(int i);

private:
    struct TGateway {
        std::map<quint8, quint32> counters;
        std::map<quint8, bool> links;
    };
    void Tick();

    TSimUdpFront &FFront;
    TSimCanOptions FOptions;
    QRandomGenerator FRandom;
    std::vector<TGateway> FGateways;
    QTimer *FTimer;
};
