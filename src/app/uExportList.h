#pragma once
// "Export list...": the inventory of the listed modules (address, MAC, name,
// version, local address and every catalog command read from each, all at
// once) written to a CSV file when the last module has answered or failed.

#include "comm/uFleetRun.h"

#include <QObject>
#include <memory>

class TCatalogSnapshot;

class TExportList : public QObject {
    Q_OBJECT
public:
    TExportList(TUdpTrx &ATrx, std::shared_ptr<const TCatalogSnapshot> ASnap, QObject *AParent = nullptr);
    ~TExportList() override;

    // Reads AWords (every catalog command when empty) from every module of
    // the registry and writes the rows to AsFile. False when nothing is
    // listed or an export is already running.
    bool Start(const QString &AsFile, const QStringList &AWords = {});
    bool Running() const { return FRun && FRun->Running(); }

signals:
    // The file was written (AbOk) or not (AsWhy); AiFailed modules did not answer everything.
    void done(bool AbOk, const QString &AsFile, int AiModules, int AiFailed, const QString &AsWhy);

private:
    void Finished();

    TUdpTrx &FTrx;
    std::shared_ptr<const TCatalogSnapshot> FSnap;
    std::unique_ptr<TFleetRun> FRun;
    QString FFile;
    QStringList FWords;
};
