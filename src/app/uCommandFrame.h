#pragma once
// One row of the command panel: choose box (captioned with the row number),
// command, hex and enter boxes, the number button and the delay. It has no
// behaviour of its own; the panel reads and writes its controls.

#include "support/uScriptFile.h"

#include <QFrame>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TCommandFrame : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 451, kHeight = 34;
    // Column widths, shared with the panel's column titles; kSpacing between columns.
    static constexpr int kChooseWidth = 44, kFlagWidth = 40, kNoWidth = 32, kDelayWidth = 70, kSpacing = 6,
                         kMargin = 2;

    // AiKey: 0 to 23; the captions show AiKey + 1.
    explicit TCommandFrame(int AiKey, QWidget *AParent = nullptr);

    int Key() const { return FiKey; }
    TrScriptRow Row() const;
    void SetRow(const TrScriptRow &ARow);

    QCheckBox *ChooseBox() const { return cxCheckBoxChoose; }
    QLineEdit *CommandEdit() const { return cxTextEditCommand; }
    QCheckBox *HexBox() const { return cxCheckBoxHex; }
    QCheckBox *EnterBox() const { return cxCheckBoxEnter; }
    QLineEdit *DelayEdit() const { return cxTextEditDelay; }

private:
    int FiKey;
    QCheckBox *cxCheckBoxChoose;
    QLineEdit *cxTextEditCommand;
    QCheckBox *cxCheckBoxHex;
    QCheckBox *cxCheckBoxEnter;
    QPushButton *cxButtonNo;
    QLineEdit *cxTextEditDelay;
};
