#pragma once
// The Profiles window for the ticked modules: choose a profile (or save one
// from the module the grid shows), load per-module values, compare (a tree
// of differences per module: module value and profile value), apply (a result
// per module) and save the report. It shows and forwards; reading, comparing
// and writing are TFleetRun's, over the window's UDP transceiver.

#include "comm/uFleetRun.h"
#include "support/uFleetValues.h"
#include "support/uProfileFile.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCatalogSnapshot;

class TFrmProfiles : public QDialog {
    Q_OBJECT
public:
    enum TeColumn { colMac, colIp, colCmd, colModule, colProfile, colResult, colCount };

    // AModules: the modules to work on (by MAC, looked up again at each run);
    // AShown: the module whose settings "Save from module" saves (may be null).
    TFrmProfiles(QWidget *AOwner, TUdpTrx &ATrx, std::shared_ptr<const TCatalogSnapshot> ASnap,
                 const QList<TDevice *> &AModules, TDevice *AShown);
    ~TFrmProfiles() override;

    // What the buttons do, callable without a file dialog. False with the
    // reason shown in the window.
    bool LoadProfile(const QString &AsFile);
    bool LoadValues(const QString &AsFile);
    bool StartCompare();
    bool StartApply();
    bool SaveReport(const QString &AsFile);
    bool StartSaveFromShown(const QString &AsFile);

    bool Busy() const { return FRun && FRun->Running(); }
    const TFleetRun *Run() const { return FRun.get(); }
    QString ErrorText() const;

    // Asks for a file name (a file dialog unless replaced); empty: cancelled.
    std::function<QString(bool AbSave, const QString &AsTitle, const QString &AsFilter)> ChooseFile;

signals:
    void runFinished();

protected:
    void changeEvent(QEvent *AEvent) override;

private:
    void FormCreate();
    void Retranslate();
    bool StartRun(TeFleetMode AMode);
    void ShowRow(int AiRow);
    void ShowError(const QString &AsText);
    void UpdateButtons();
    void SaveFromShownDone();

    TUdpTrx &FTrx;
    std::shared_ptr<const TCatalogSnapshot> FSnap;
    QStringList FMacs;
    QString FShownMac;
    QString FProfileFile;
    TrProfile FProfile;
    bool FbHaveValues = false;
    TrFleetValues FValues;
    std::unique_ptr<TFleetRun> FRun;
    QList<QTreeWidgetItem *> FItems; // per row of the run
    QString FSaveTo;                 // a save from the shown module under way

    QLineEdit *profileEdit = nullptr;
    QPushButton *openProfileButton = nullptr;
    QPushButton *saveProfileButton = nullptr;
    QLineEdit *valuesEdit = nullptr;
    QPushButton *loadValuesButton = nullptr;
    QTreeWidget *diffTree = nullptr;
    QPushButton *compareButton = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *saveReportButton = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *errorLabel = nullptr;
};
