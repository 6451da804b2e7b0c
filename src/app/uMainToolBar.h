#pragma once
// The main tool bar ("MainTool"): large buttons for the actions, the search
// and serial drop-downs and the language menu. Buttons keep the program's
// names as objectName ("dxBarLargeButtonSearch", ...); the window shows or
// hides them by those names.

#include <QToolBar>

struct TMainActions;
class QToolButton;
class TSearchPopup;
class TSerialPopup;

class TMainToolBar : public QToolBar {
    Q_OBJECT
public:
    TMainToolBar(const TMainActions &AActions, QWidget *AParent = nullptr);

    TSearchPopup *SearchPopup() const { return searchPopup; }
    TSerialPopup *SerialPopup() const { return serialPopup; }

    // Shows or hides the button named AsName (a tool bar hides its widgets
    // through the action it wraps them in).
    void SetButtonVisible(const QString &AsName, bool AbVisible);
    bool ButtonVisible(const QString &AsName) const;
    // The serial switch carries the open or the close action.
    void SetSwitchAction(QAction *AAction);

signals:
    // The "UI debug" button was clicked.
    void uiDebugClicked();

private:
    QToolButton *AddButton(QAction *AAction, const char *AsName);

    QToolButton *serialSwitchButton = nullptr;
    TSearchPopup *searchPopup = nullptr;
    TSerialPopup *serialPopup = nullptr;
};
