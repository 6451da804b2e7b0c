#pragma once
// The parameter group: the parameter grid, the CAN status grid under it
// (hidden in serial mode) and the perform tool bar with the set button.

#include <QGroupBox>

class QToolBar;
class QToolButton;
class TParamGrid;
class TCanView;

class TParamArea : public QGroupBox {
    Q_OBJECT
public:
    explicit TParamArea(QWidget *AParent = nullptr);

    TParamGrid *Grid() const { return paramGrid; }
    TCanView *CanView() const { return canView; }
    QToolBar *PerformBar() const { return performBar; }
    QToolButton *SetButton() const { return setButton; }

private:
    TParamGrid *paramGrid;
    TCanView *canView;
    QToolBar *performBar;
    QToolButton *setButton;
};
