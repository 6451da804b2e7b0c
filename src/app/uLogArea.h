#pragma once
// The log group ("LOG"): the log view over the send box with its Send and
// Clear buttons, split so the technician can give either more room.
// Ctrl+Enter in the send box (or on Send) triggers the send action.

#include <QGroupBox>

class QAction;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class TLogView;

class TLogArea : public QGroupBox {
    Q_OBJECT
public:
    TLogArea(QAction *ASendAction, QWidget *AParent = nullptr);

    TLogView *LogView() const { return logView; }
    QPlainTextEdit *SendBox() const { return sendBox; }
    QPushButton *SendButton() const { return sendButton; }
    QSplitter *Splitter() const { return splitter; }
    // The text to send, lines separated by CR as the module's terminals do.
    QString SendText() const;
    // Empties the send box and the log view.
    void ClearAll();

signals:
    // The send box's text changed (typed or set); its whole text.
    void sendTextChanged(const QString &AsText);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QAction *sendAction;
    TLogView *logView;
    QPlainTextEdit *sendBox;
    QPushButton *sendButton;
    QPushButton *clearButton;
    QSplitter *splitter;
};
