/*
 * Builds the fixed tool bar from the window's actions. Each button is a QToolButton placed with
 * addWidget. The wrapping QAction that addWidget returns is kept on the button as the "barAction"
 * property, so buttons can later be shown or hidden by their objectName. The search and serial
 * switch buttons get drop-down popups. Four buttons are hidden right after construction.
 */
#include "app/uMainToolBar.h"

#include "app/uIcons.h"
#include "app/uMainActions.h"
#include "app/uSearchPopup.h"
#include "app/uSerialPopup.h"
#include "app/uTrText.h"
#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

namespace {

constexpr int kIconSize = 32;
const char *const kBarAction = "barAction";

// Puts the popup widget in a QWidgetAction, which takes ownership of it, inside a menu owned by
// the button. MenuButtonPopup keeps a click on the button body triggering its action, while the
// arrow opens the popup.
void AttachPopup(QToolButton *AButton, QWidget *APopup)
{
    auto *menu = new QMenu(AButton);
    auto *wa = new QWidgetAction(menu);
    wa->setDefaultWidget(APopup);
    menu->addAction(wa);
    AButton->setMenu(menu);
    AButton->setPopupMode(QToolButton::MenuButtonPopup);
}

} // namespace

TMainToolBar::TMainToolBar(const TMainActions &AActions, QWidget *AParent) : QToolBar(QStringLiteral("MainTool"), AParent)
{
    setObjectName(QStringLiteral("MainTool"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(kIconSize, kIconSize));
    setContextMenuPolicy(Qt::PreventContextMenu);

    AddButton(AActions.useUdp, "dxBarLargeButtonUseUdp");
    AddButton(AActions.useUart, "dxBarLargeButtonUseUart");
    addSeparator();

    QToolButton *search = AddButton(AActions.search, "dxBarLargeButtonSearch");
    searchPopup = new TSearchPopup;
    AttachPopup(search, searchPopup);

    // Kept as a member because SetSwitchAction later swaps this button's action between open and
    // close.
    serialSwitchButton = AddButton(AActions.uartOpen, "dxBarLargeButtonUartSwitch");
    serialPopup = new TSerialPopup;
    AttachPopup(serialSwitchButton, serialPopup);
    // The port list is refilled each time the drop-down opens.
    connect(serialSwitchButton->menu(), &QMenu::aboutToShow, serialPopup, &TSerialPopup::RefillPorts);

    AddButton(AActions.enCfg, "dxBarLargeButtonEnCfg");
    AddButton(AActions.uartQuery, "dxBarLargeButtonUartQuery");
    AddButton(AActions.entm, "dxBarLargeButtonEntm");
    addSeparator();
    AddButton(AActions.fwUp, "dxBarLargeButtonFwUp");
    AddButton(AActions.fwUpMany, "dxBarLargeButtonFwUpMany");
    addSeparator();
    AddButton(AActions.importMode, "dxBarLargeButtonImport");
    AddButton(AActions.exportMode, "dxBarLargeButtonExport");
    addSeparator();
    // This button has no action. Its click is re-emitted as uiDebugClicked, and it starts hidden
    // by the loop below.
    QToolButton *debug = AddButton(nullptr, "dxBarLargeButtonUiDebug");
    debug->setText(QStringLiteral("Debug"));
    debug->setIcon(MakeIcon(TIconKind::Debug));
    debug->setToolTip(QStringLiteral("UI debug"));
    connect(debug, &QToolButton::clicked, this, &TMainToolBar::uiDebugClicked);
    AddButton(AActions.setCare, "dxBarLargeButtonSetCare");
    AddButton(AActions.paramsIE, "dxBarLargeButtonParamsIE");
    AddButton(AActions.softCfg, "dxBarLargeButtonSoftCfg");
    addSeparator();
    QToolButton *lang = AddButton(nullptr, "dxBarLargeButtonLang");
    TrText(lang, "resCptdxBarLargeButtonLang");
    lang->setIcon(MakeIcon(TIconKind::Language));
    // The entries come from Language.ini (TLangMenu).
    lang->setMenu(new QMenu(lang));
    lang->setPopupMode(QToolButton::InstantPopup);

    // Items the program never shows on this tool bar.
    for (const char *name : {"dxBarLargeButtonUiDebug", "dxBarLargeButtonSetCare", "dxBarLargeButtonParamsIE",
                             "dxBarLargeButtonSoftCfg"})
        SetButtonVisible(QString::fromLatin1(name), false);
}

// A null AAction leaves the button bare, for the caller to set its text and icon. The stored
// property is what SetButtonVisible and ButtonVisible rely on, since hiding the button widget
// itself would not free its place on a tool bar.
QToolButton *TMainToolBar::AddButton(QAction *AAction, const char *AsName)
{
    auto *b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(AsName));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(kIconSize, kIconSize));
    b->setAutoRaise(true);
    if (AAction)
        b->setDefaultAction(AAction);
    b->setProperty(kBarAction, QVariant::fromValue(addWidget(b)));
    return b;
}

// Only the tool bar's direct children are searched. An unknown name, or a button without the
// property, changes nothing.
void TMainToolBar::SetButtonVisible(const QString &AsName, bool AbVisible)
{
    if (auto *b = findChild<QToolButton *>(AsName, Qt::FindDirectChildrenOnly))
        if (auto *a = b->property(kBarAction).value<QAction *>())
            a->setVisible(AbVisible);
}

// Returns false for an unknown name as well as for a hidden button.
bool TMainToolBar::ButtonVisible(const QString &AsName) const
{
    auto *b = findChild<QToolButton *>(AsName, Qt::FindDirectChildrenOnly);
    auto *a = b ? b->property(kBarAction).value<QAction *>() : nullptr;
    return a && a->isVisible();
}

void TMainToolBar::SetSwitchAction(QAction *AAction)
{
    // setDefaultAction drops the menu; keep the drop-down.
    QMenu *menu = serialSwitchButton->menu();
    // The menu is read before this call and set again after it, because setDefaultAction drops it.
    // setDown(false) leaves the button drawn as not pressed.
    serialSwitchButton->setDefaultAction(AAction);
    serialSwitchButton->setMenu(menu);
    serialSwitchButton->setPopupMode(QToolButton::MenuButtonPopup);
    serialSwitchButton->setDown(false);
}
