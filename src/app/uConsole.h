#pragma once
// The window's command console beside the grid: import mode (the command
// panel with its 24 rows, script files, Run and Stop), export mode (marks on
// the grid's command rows, the export text and its file), the perform buttons
// and the send box's history. The main window makes one and hands it the
// views it works on; the protocol work is the engine's (TScriptRun, the script
// file and export functions).

#include "app/uPfmButtons.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ISend;
class QAction;
class QActionGroup;
class QSplitter;
class QWidget;
class TClock;
class TDevList;
class TDmDatabase;
class TExportPanel;
class TLogArea;
class TParamArea;
class TParamGrid;
class TPfmButtons;
class TRichEditCtrl;
class TScriptPanel;
class TScriptRun;
class TSendHistory;
struct TMainActions;

// What the console is given from outside; tests replace parts of it.
struct TConsoleEnv {
    // The clock of the script's delays; null: the system's.
    TClock *Clock = nullptr;
    // Where the send box's history is kept; empty: in memory only.
    QString sSendHistoryFile;
    // Where a relative export file name goes; empty: the user's documents folder.
    QString sDocumentsDir;
    // Asks for a script file: AbSave true for Save as. Empty: cancelled. The
    // default is a file dialog.
    std::function<QString(QWidget *AParent, bool AbSave)> ChooseScriptFile;
    // Shows a warning to the user (besides the log); the default is a message box.
    std::function<void(QWidget *AParent, const QString &AsText)> ShowMessage;
};

class TConsole : public QObject {
    Q_OBJECT
public:
    TConsole(TConsoleEnv AEnv, TMainActions &AActions, TParamArea *AParamArea, TDevList *ADevList,
             TLogArea *ALogArea, QWidget *AWindow);
    ~TConsole() override;

    // The command panel takes the parameter area's place in the window's
    // splitter in import mode, and gives it back afterwards; whichever is out
    // stays a hidden child of the window. The export panel goes under the
    // parameter grid, split from it by cxSplitter2.
    void SetMainLog(TRichEditCtrl *ALog);
    void SetCatalog(TDmDatabase *ADb) { FDb = ADb; }
    // The active transceiver, asked at each use.
    std::function<ISend *()> GetSend;

    TScriptPanel *ScriptPanel() const { return FScriptPanel; }
    TExportPanel *ExportPanel() const { return FExportPanel; }
    TPfmButtons *PfmButtons() const { return FPfm.get(); }
    TSendHistory *SendHistory() const { return FHistory; }
    TScriptRun *ScriptRun() const { return FRun.get(); }

    // Perform buttons from the catalog's actions, in the current language.
    void PfmButtonsBuild();
    // The language the perform buttons are captioned in (0: none, English).
    void SetLanguage(int AiLocale, TPfmDictionary ADictionary)
    {
        FiLangLocale = AiLocale;
        FLangDictionary = std::move(ADictionary);
    }
    // After every grid rebuild of a read.
    void GridRebuilt();

    void ActionImportExecute();
    void ActionExportExecute();
    // Panel visibility and whether export is offered.
    void ActionExportUpdate();
    void ActionSaveFileExecute();
    void ActionLoadFileExecute();
    void cxComboBoxImportMouseDown();
    void cxButtonSaveasClick();
    void cxButtonRunClick();
    void cxButtonStopClick();
    void CmdFileLoad(const QString &AsFile);

    // The export marks: AiStatus 4 (not chosen) or 5 (chosen) on every command
    // row, -1 removes them; the parameter area's caption says which mode is on.
    void GridRowSelectStatus(int AiStatus);
    // "AT+CMD=values" CR LF for each chosen command row, in grid order.
    QString ExportTextByGridRowSelect() const;

    // The send box's sending: the action off, the button detached and the box
    // read-only while ASend runs; all restored afterwards, also on an exception.
    void SendBoxSend(const std::function<bool()> &ASend);

private:
    void Warn(const QString &AsText);
    TParamGrid *Grid() const;

    TConsoleEnv FEnv;
    TMainActions &FActions;
    TParamArea *FParamArea;
    TDevList *FDevList;
    TLogArea *FLogArea;
    QWidget *FWindow;
    TDmDatabase *FDb = nullptr;
    TRichEditCtrl *FMainLog = nullptr;
    QSplitter *cxSplitter2;
    TScriptPanel *FScriptPanel;
    TExportPanel *FExportPanel;
    std::unique_ptr<TPfmButtons> FPfm;
    TSendHistory *FHistory;
    std::unique_ptr<TScriptRun> FRun;
    bool FbImportShown = false;
    int FiLangLocale = 0;
    TPfmDictionary FLangDictionary;
};
