#pragma once
// The main window's actions, by what they do; each carries the name the
// program knows it by as its objectName ("ActionUseUdp", ...).

#include <QObject>

class QAction;
class QActionGroup;

struct TMainActions {
    explicit TMainActions(QObject *AOwner);

    QAction *useUdp, *useUart, *search, *uartOpen, *uartClose, *enCfg, *uartQuery, *entm, *fwUp, *setCare,
        *paramsIE, *softCfg, *send;
    // Several modules' upgrade ("Upgrade selected...").
    QAction *fwUpMany = nullptr;
    // UDP and serial: exactly one is checked.
    QActionGroup *transportGroup;
    // Import and export mode: at most one is on; saving the export and loading a script.
    QAction *importMode, *exportMode, *saveFile, *loadFile;
    QActionGroup *modeGroup;
};
