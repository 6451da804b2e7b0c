#pragma once
// The firmware upgrade window: one module's MAC and address, the local
// address to serve from, the firmware file, the start button and the three
// stages along the bottom (with a failure mark and, for the transfer, a
// progress bar). It only shows and forwards: the upgrade itself is TDevFwUp,
// whose reports arrive here on the GUI thread.

#include "fwup/uDevFwUp.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

class TFrmDevFwUp : public QDialog {
    Q_OBJECT
public:
    TFrmDevFwUp(QWidget *AOwner, std::shared_ptr<ISubject_FwUp> APIFwUpSvr, const TDevFwUpParams &params = {});
    ~TFrmDevFwUp() override;

    // Fills the boxes; the check box takes the saved setting.
    void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp, const QString &AsSvrIp,
                   int AiBindingIndex);
    void ShowStage(int AiStage, const QString &AsNote, bool AbFailure);
    TDevFwUp &Engine() { return *FUp; }

    // The controls, named as the program names them.
    QLabel *cxLabelHint = nullptr;
    QLabel *cxLabelDevMac = nullptr;
    QLineEdit *cxTextEditDevMac = nullptr;
    QLabel *cxLabelDevIp = nullptr;
    QLineEdit *cxTextEditDevIp = nullptr;
    QLabel *cxLabelLoIp = nullptr;
    QComboBox *cxComboBoxLoIp = nullptr;
    QLabel *cxLabelFile = nullptr;
    QLineEdit *cxButtonEditFile = nullptr;
    QToolButton *cxButtonEditFileEllipsis = nullptr;
    QCheckBox *cxCheckBoxNoChkMac = nullptr;
    QPushButton *cxButtonStartUp = nullptr;
    // Why the last start was refused, in the warning colour; hidden otherwise.
    QLabel *cxLabelError = nullptr;
    QLabel *RzPathBar1Caption[3] = {};
    // What a stage's caption says after its title, kept for a change of language.
    QString FsStageNote[3];
    QLabel *RzPathBar1Image[3] = {};
    QProgressBar *ProgressBarTransfer = nullptr;

public slots:
    void cxButtonStartUpClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A new language: the stage titles again, each with its note.
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void FileTextChanged(const QString &text);
    void ChooseFile();
    void RefillLocalIps();
    void OnStage(int AiStage, const QString &AsCaption, bool AbFailure);

    std::shared_ptr<ISubject_FwUp> FFwUpSvr;
    std::shared_ptr<TDevFwUp> FUp;
    int FiBindingIndex = -1;
};
