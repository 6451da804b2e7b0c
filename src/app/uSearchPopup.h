#pragma once
// The search drop-down: search word and port, and the local address combo
// whose text is kept but which is never shown.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

// The port a text names: a number from 1 to 65535, else the default search
// port (a larger number is not cut down to 16 bits).
int SearchPortFromText(const QString &AsText);

class TSearchPopup : public QWidget {
    Q_OBJECT
public:
    explicit TSearchPopup(QWidget *AParent = nullptr);

    QString Word() const;
    QString PortText() const;
    // Fills both edits without raising changed().
    void Load(const QString &AsWord, int AiPort);
    // Where the search goes instead of the broadcast: addresses, ranges and
    // blocks, comma separated; empty for the broadcast.
    QString SearchToText() const;

signals:
    // The user changed the word or the port.
    void changed();
    // "Why is nothing found?" was pressed.
    void whyNothingFound();

private:
    QLineEdit *wordEdit;
    QLineEdit *portEdit;
    QComboBox *localIpCombo;
    QLineEdit *searchToEdit;
    QPushButton *whyNothingFoundButton;
};
