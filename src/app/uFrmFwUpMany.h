#pragma once
// The upgrade window for several modules: one firmware file, a row per
// selected module (MAC, address, version, stage, a progress bar, the result),
// Start, Stop and Save report. It shows and forwards; the upgrades themselves
// are TMassFwUp's. Finding the modules again after their transfer is the main
// window's search: the window asks for it (searchWanted) and is handed the
// answers (SearchAnswer).

#include "fwup/uMassFwUp.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

class TFrmFwUpMany : public QDialog {
    Q_OBJECT
public:
    enum TeColumn { colMac, colIp, colVer, colStage, colProgress, colResult, colCount };

    TFrmFwUpMany(QWidget *AOwner, std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const QList<TrFwUpTarget> &ATargets,
                 const TMassFwUpParams &AParams, const QString &AsFileName);
    ~TFrmFwUpMany() override;

    // A search answer ("IP,MAC,name,version") from any module.
    void SearchAnswer(const QString &AsText);
    // Writes the report; a failure is shown under the buttons.
    bool SaveReport(const QString &AsFileName);
    const TMassFwUp *Engine() const { return FMass.get(); }

signals:
    void searchWanted();

protected:
    void closeEvent(QCloseEvent *event) override;
    // A new language: the title, the column titles and the summary again.
    void changeEvent(QEvent *AEvent) override;

private:
    void FormCreate();
    void Retranslate();
    void StartClick();
    void StopClick();
    void SaveReportClick();
    void ChooseFile();
    void ShowRow(int AiIndex);
    void ShowError(const QString &AsText);
    void UpdateButtons();

    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    QList<TrFwUpTarget> FTargets;
    TMassFwUpParams FParams;
    std::unique_ptr<TMassFwUp> FMass;

    QLabel *hintLabel = nullptr;
    QLabel *fileLabel = nullptr;
    QLineEdit *fileEdit = nullptr;
    QToolButton *fileButton = nullptr;
    QTableWidget *moduleTable = nullptr;
    QPushButton *startButton = nullptr;
    QPushButton *stopButton = nullptr;
    QPushButton *saveReportButton = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *errorLabel = nullptr;
    QList<QProgressBar *> FBars;
};
