#pragma once
// The parameter group: the parameter grid, the CAN status grid under it
// (hidden until it has rows) and the perform tool bar with the set button.

#include <QGroupBox>

class QTableWidget;
class QToolBar;
class QToolButton;
class TParamGrid;

class TParamArea : public QGroupBox {
    Q_OBJECT
public:
    explicit TParamArea(QWidget *AParent = nullptr);

    TParamGrid *Grid() const { return paramGrid; }
    QTableWidget *CanGrid() const { return canGrid; }
    QToolBar *PerformBar() const { return performBar; }
    QToolButton *SetButton() const { return setButton; }

private:
    TParamGrid *paramGrid;
    QTableWidget *canGrid;
    QToolBar *performBar;
    QToolButton *setButton;
};
