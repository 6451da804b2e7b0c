/*
 * Builds the parameter group box: a vertical layout holding the parameter grid, a status view that
 * starts hidden, and a tool bar with one set button that also starts hidden. The header's
 * accessors hand these widgets to other code, and showing the hidden ones is not done here.
 */
#include "app/uParamArea.h"
#include "app/uTrText.h"

#include "app/uCanView.h"
#include "app/uIcons.h"
#include "app/uParamGrid.h"
#include "i18n/uLanguageRes.h"

#include <QHeaderView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TParamArea::TParamArea(QWidget *AParent) : QGroupBox(AParent)
{
    TrText(this, "resParamArea", "title");
    setObjectName(QStringLiteral("cxGroupBoxParams"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    // These widgets are created without a parent, and addWidget reparents them to this group box,
    // which then owns and deletes them.
    paramGrid = new TParamGrid;
    paramGrid->setObjectName(QStringLiteral("cxVerticalGridParams"));
    // Stretch factor 1 gives the grid all spare height, while the status view and tool bar keep
    // their size hints.
    lay->addWidget(paramGrid, 1);
    canView = new TCanView;
    canView->setVisible(false);
    lay->addWidget(canView);
    performBar = new QToolBar;
    performBar->setObjectName(QStringLiteral("RzToolbarPfm"));
    performBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setButton = new QToolButton;
    setButton->setObjectName(QStringLiteral("btnSet"));
    TrText(setButton, "resCptbtnSet");
    setButton->setIcon(MakeIcon(TIconKind::Set));
    setButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    performBar->addWidget(setButton);
    performBar->setVisible(false);
    lay->addWidget(performBar);
}
