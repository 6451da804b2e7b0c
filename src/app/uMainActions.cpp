/*
 * Creates every action of the main window, each owned by AOwner so it lives and dies with it. Two
 * helpers make them: one gives an icon and a translatable caption, the other fixed text only. Two
 * groups then tie UDP and serial into a strict either-or, and import and export into an
 * at-most-one choice.
 */
#include "app/uMainActions.h"
#include "app/uTrText.h"

#include "app/uIcons.h"
#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QActionGroup>

TMainActions::TMainActions(QObject *AOwner)
{
    // Sets the caption through TrText from the resource id, so a later language change can set it
    // again. The objectName is set so other code can find the action by the program's name.
    auto make = [AOwner](const char *name, const char *resId, TIconKind icon) {
        auto *a = new QAction(MakeIcon(icon), QString(), AOwner);
        TrText(a, resId);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    // Gives fixed text only. fwUpMany, send, saveFile and loadFile get a TrText caption
    // afterwards; setCare, paramsIE and softCfg keep untranslated text.
    auto plain = [AOwner](const char *name, const QString &text) {
        auto *a = new QAction(text, AOwner);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    useUdp = make("ActionUseUdp", "resCptActionUseUdp", TIconKind::Udp);
    useUart = make("ActionUseUart", "resCptActionUseUart", TIconKind::Uart);
    search = make("ActionSearch", "resCptActionSearch", TIconKind::Search);
    uartOpen = make("ActionUartOpen", "resCptActionUartOpen", TIconKind::SerialOpen);
    uartClose = make("ActionUartClose", "resCptActionUartClose", TIconKind::SerialClose);
    enCfg = make("ActionEnCfg", "resCptActionEnCfg", TIconKind::EnCfg);
    uartQuery = make("ActionUartQuery", "resCptActionUartQuery", TIconKind::Query);
    entm = make("ActionEntm", "resCptActionEntm", TIconKind::Entm);
    fwUp = make("ActionFwUp", "resCptActionFwUp", TIconKind::FwUp);
    fwUpMany = plain("ActionFwUpMany", QString());
    TrText(fwUpMany, "resCptActionFwUpMany");
    fwUpMany->setIcon(MakeIcon(TIconKind::FwUp));
    setCare = plain("ActionSetCare", QStringLiteral("指令集维护"));
    paramsIE = plain("ActionParamsIE", QStringLiteral("ParamsIE"));
    softCfg = plain("ActionSoftCfg", QStringLiteral("软件设置"));
    send = plain("ActionSend", QString());
    TrText(send, "resCptActionSend");

    useUdp->setCheckable(true);
    useUart->setCheckable(true);
    // UDP is the transport checked at start. Because the group is exclusive, checking serial later
    // unchecks UDP, so one of the two is checked at a time.
    useUdp->setChecked(true);
    transportGroup = new QActionGroup(AOwner);
    transportGroup->addAction(useUdp);
    transportGroup->addAction(useUart);
    transportGroup->setExclusive(true);

    importMode = make("ActionImport", "resCptActionImport", TIconKind::Import);
    exportMode = make("ActionExport", "resCptActionExport", TIconKind::Export);
    saveFile = plain("ActionSaveFile", QString());
    TrText(saveFile, "resCptActionSaveFile");
    loadFile = plain("ActionLoadFile", QString());
    TrText(loadFile, "resCptActionLoadFile");
    importMode->setCheckable(true);
    exportMode->setCheckable(true);
    modeGroup = new QActionGroup(AOwner);
    modeGroup->addAction(importMode);
    modeGroup->addAction(exportMode);
    // ExclusiveOptional lets clicking the checked mode uncheck it. So import and export can both
    // be off, but never both on.
    modeGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}
