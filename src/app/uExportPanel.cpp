/*
 * Builds the export group box. A non-wrapping text area takes the spare height, and under it a
 * file name box takes the spare width beside the save button. The panel connects nothing itself:
 * callers reach the three controls through its accessors.
 */
#include "app/uExportPanel.h"
#include "app/uTrText.h"

#include "i18n/uLanguageRes.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TExportPanel::TExportPanel(QWidget *AParent) : QGroupBox(AParent)
{
    // The group box's title property gets the translated caption.
    TrText(this, "resCptActionExport", "title");
    setObjectName(QStringLiteral("cxGroupBoxExport"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    cxRichEditIE = new QPlainTextEdit;
    cxRichEditIE->setObjectName(QStringLiteral("cxRichEditIE"));
    // Each exported line stays on one screen line, and long lines scroll sideways.
    cxRichEditIE->setLineWrapMode(QPlainTextEdit::NoWrap);
    lay->addWidget(cxRichEditIE, 1);
    auto *fileRow = new QHBoxLayout;
    cxTextEditExport = new QLineEdit;
    cxTextEditExport->setObjectName(QStringLiteral("cxTextEditExport"));
    cxButtonPerformExport = new QPushButton;
    TrText(cxButtonPerformExport, "resCptActionSaveFile");
    cxButtonPerformExport->setObjectName(QStringLiteral("cxButtonPerformExport"));
    fileRow->addWidget(cxTextEditExport, 1);
    fileRow->addWidget(cxButtonPerformExport);
    lay->addLayout(fileRow);
}
