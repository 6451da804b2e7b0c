#pragma once
// The export panel under the parameter area in export mode: the export text
// (editable before it is saved), the file name and the button that saves.

#include <QGroupBox>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TExportPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TExportPanel(QWidget *AParent = nullptr);

    QPlainTextEdit *TextEdit() const { return cxRichEditIE; }
    QLineEdit *FileEdit() const { return cxTextEditExport; }
    QPushButton *SaveButton() const { return cxButtonPerformExport; }

private:
    QPlainTextEdit *cxRichEditIE;
    QLineEdit *cxTextEditExport;
    QPushButton *cxButtonPerformExport;
};
