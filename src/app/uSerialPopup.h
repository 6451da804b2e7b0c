#pragma once
// The serial drop-down: port, baud rate, parity, data bits, stop bits and
// flow control. Data and stop bits show as numbers (8, 1.5); the settings
// record and the log keep the port's names for them ("_8", "_1_5").

#include "comm/uCommCtrl.h"

#include <QWidget>

class QComboBox;

class TSerialPopup : public QWidget {
    Q_OBJECT
public:
    explicit TSerialPopup(QWidget *AParent = nullptr);

    // The chosen settings; a text that names nothing gives that box's default
    // (baud 115200, None, 8, 1, no flow control).
    TrOpenCom Choice() const;
    // Lists the ports that exist now, keeping the port text as it is.
    void RefillPorts();
    // Selects the item shown as AsText or named AsText ("_8"); an editable box
    // takes any text, another one falls back to its default.
    static void SelectText(QComboBox *ACombo, const QString &AsText);

signals:
    void changed();

private:
    QComboBox *portCombo;
    QComboBox *baudCombo;
    QComboBox *parityCombo;
    QComboBox *dataBitsCombo;
    QComboBox *stopBitsCombo;
    QComboBox *flowControlCombo;
};
