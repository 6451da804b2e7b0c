/*
 * Builds one script row as a horizontal layout: choose box, a stretching command edit, hex and
 * enter boxes, the number button and the delay edit. The fixed widths come from the header
 * constants, so the columns line up with the panel's column titles. Row() reads the five values
 * into a TrScriptRow and SetRow writes them back; the number button is only created and placed.
 */
#include "app/uCommandFrame.h"
#include "app/uTrText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TCommandFrame::TCommandFrame(int AiKey, QWidget *AParent) : QFrame(AParent), FiKey(AiKey)
{
    // Key 4 gives the object name "C4", a "tag" property of 4, and the captions "5".
    setObjectName(QStringLiteral("C%1").arg(AiKey));
    setProperty("tag", AiKey);
    // The row's size by design; narrower panes shrink the command box.
    resize(kWidth, kHeight);
    setFixedHeight(kHeight);
    const QString no = QString::number(AiKey + 1);
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    lay->setSpacing(kSpacing);
    cxCheckBoxChoose = new QCheckBox(no);
    cxCheckBoxChoose->setObjectName(QStringLiteral("cxCheckBoxChoose"));
    cxCheckBoxChoose->setFixedWidth(kChooseWidth);
    cxTextEditCommand = new QLineEdit;
    cxTextEditCommand->setObjectName(QStringLiteral("cxTextEditCommand"));
    cxCheckBoxHex = new QCheckBox;
    cxCheckBoxHex->setObjectName(QStringLiteral("cxCheckBoxHex"));
    TrText(cxCheckBoxHex, "resCptHex", "toolTip");
    cxCheckBoxHex->setFixedWidth(kFlagWidth);
    cxCheckBoxEnter = new QCheckBox;
    cxCheckBoxEnter->setObjectName(QStringLiteral("cxCheckBoxEnter"));
    TrText(cxCheckBoxEnter, "resCptEnter", "toolTip");
    cxCheckBoxEnter->setFixedWidth(kFlagWidth);
    cxButtonNo = new QPushButton(no);
    cxButtonNo->setObjectName(QStringLiteral("cxButtonNo"));
    cxButtonNo->setFixedWidth(kNoWidth);
    // Tabbing through the row skips the number button.
    cxButtonNo->setFocusPolicy(Qt::NoFocus);
    cxTextEditDelay = new QLineEdit;
    cxTextEditDelay->setObjectName(QStringLiteral("cxTextEditDelay"));
    cxTextEditDelay->setFixedWidth(kDelayWidth);
    // The "0" is only a placeholder: an empty delay field still reads back empty from Row().
    cxTextEditDelay->setPlaceholderText(QStringLiteral("0"));
    lay->addWidget(cxCheckBoxChoose);
    // Stretch factor 1 gives all extra width to the command edit; every other column has a fixed
    // width.
    lay->addWidget(cxTextEditCommand, 1);
    lay->addWidget(cxCheckBoxHex);
    lay->addWidget(cxCheckBoxEnter);
    lay->addWidget(cxButtonNo);
    lay->addWidget(cxTextEditDelay);
}

TrScriptRow TCommandFrame::Row() const
{
    // The fields follow TrScriptRow's order: choose, command, hex, enter, delay. The delay is
    // passed on as raw text, not parsed.
    return TrScriptRow{cxCheckBoxChoose->isChecked(), cxTextEditCommand->text(), cxCheckBoxHex->isChecked(),
                       cxCheckBoxEnter->isChecked(), cxTextEditDelay->text()};
}

void TCommandFrame::SetRow(const TrScriptRow &ARow)
{
    // Sets every control from ARow, so nothing from the row's earlier content remains.
    cxCheckBoxChoose->setChecked(ARow.bChoose);
    cxTextEditCommand->setText(ARow.sCommand);
    // A long command shows its beginning, the AT word.
    cxTextEditCommand->setCursorPosition(0);
    cxCheckBoxHex->setChecked(ARow.bHex);
    cxCheckBoxEnter->setChecked(ARow.bEnter);
    cxTextEditDelay->setText(ARow.sDelay);
}
