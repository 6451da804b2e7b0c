#pragma once
// The command panel shown instead of the parameter area in import mode: the
// script file box, the row operations (Clear All, Save as, Run, Stop), the two
// "all" boxes with the column titles, and the 24 rows while they exist. The
// panel only displays; the console controller decides what the buttons do.

#include "support/uScriptFile.h"

#include <QGroupBox>
#include <QMap>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class TCommandFrame;

class TScriptPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TScriptPanel(QWidget *AParent = nullptr);

    // The 24 rows, keys 0 to 23, laid out top to bottom; any earlier rows
    // (and what they held) are destroyed first.
    void CreateRows();
    void DestroyRows();
    bool HasRows() const { return !FFrameDictionary.isEmpty(); }
    const QMap<int, TCommandFrame *> &FrameDictionary() const { return FFrameDictionary; }
    TCommandFrame *Frame(int AiKey) const { return FFrameDictionary.value(AiKey); }

    TScriptRows Rows() const;
    void SetRows(const TScriptRows &ARows);
    // Unchecks every box and empties command and delay of every row.
    void CmdRowsClear();

    // Run is offered only while no run is in progress.
    void SetRunning(bool AbRunning);

    QComboBox *FileBox() const { return cxComboBoxImport; }
    QPushButton *ClearAllButton() const { return cxButtonClearall; }
    QPushButton *SaveAsButton() const { return cxButtonSaveas; }
    QPushButton *RunButton() const { return cxButtonRun; }
    QPushButton *StopButton() const { return cxButtonStop; }
    QPushButton *PerformImportButton() const { return cxButtonPerformImport; }
    QCheckBox *ChooseAllBox() const { return cxCheckBoxChooseAll; }
    QCheckBox *EnterAllBox() const { return cxCheckBoxEnterAll; }

signals:
    // A mouse press on the script file box.
    void fileBoxPressed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void cxCheckBoxChooseAllClick();
    void cxCheckBoxEnterAllClick();

    QMap<int, TCommandFrame *> FFrameDictionary;
    QLabel *fileLabel;
    QComboBox *cxComboBoxImport;
    QPushButton *cxButtonPerformImport;
    QPushButton *cxButtonClearall;
    QPushButton *cxButtonSaveas;
    QPushButton *cxButtonRun;
    QPushButton *cxButtonStop;
    QCheckBox *cxCheckBoxChooseAll;
    QLabel *cxLabelHex;
    QCheckBox *cxCheckBoxEnterAll;
    QLabel *cxlabelDelay;
    QScrollArea *rowsScroll;
    QWidget *RzPanel1;
};
