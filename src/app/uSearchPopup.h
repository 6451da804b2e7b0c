#pragma once
// The search drop-down: search word and port, and the local address combo
// whose text is kept but which is never shown.

#include <QWidget>

class QComboBox;
class QLineEdit;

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

signals:
    // The user changed the word or the port.
    void changed();

private:
    QLineEdit *wordEdit;
    QLineEdit *portEdit;
    QComboBox *localIpCombo;
};
