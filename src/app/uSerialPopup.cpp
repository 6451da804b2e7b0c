/*
 * Builds the serial settings drop-down as a form of six combo boxes and turns their current texts
 * back into a TrOpenCom record. MakeCombo builds the fixed-choice boxes. It stores each item's
 * port name as item data and the box's default index in a dynamic property. Choice reads the names
 * back through NamedOr, and SelectText returns to the stored default when nothing matches. A text
 * change in any box is forwarded as the changed signal, while RefillPorts blocks the port box's
 * signals so a refresh alone emits nothing.
 */
#include "app/uSerialPopup.h"
#include "app/uTrText.h"

#include "app/uSerialPorts.h"
#include "i18n/uLanguageRes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace {

// Choice falls back to this when the baud text is not a positive integer, e.g. "abc" or "0".
constexpr quint32 kDefBaud = 115200;
// Name of the dynamic property that keeps a box's default index; SelectText reads it back when a
// text matches no item of a non-editable box.
constexpr const char *kDefaultProperty = "defaultIndex";

// Items shown as texts, each carrying the name the port uses for it.
QComboBox *MakeCombo(const char *AsName, const QList<std::pair<QString, QString>> &AItems, int AiDefault)
{
    auto *c = new QComboBox;
    c->setObjectName(QString::fromLatin1(AsName));
    for (const auto &[shown, name] : AItems)
        c->addItem(shown, name);
    // The default is both selected now and remembered, so SelectText can return to it later.
    c->setCurrentIndex(AiDefault);
    c->setProperty(kDefaultProperty, AiDefault);
    return c;
}

// Pairs each text with itself, for boxes whose shown text is also the name the port uses.
QList<std::pair<QString, QString>> Same(const QStringList &AItems)
{
    QList<std::pair<QString, QString>> l;
    for (const QString &s : AItems)
        l.append({s, s});
    return l;
}

int NamedOr(const QComboBox *ACombo, int (*AByName)(const QString &), int AiDefault)
{
    // A negative lookup result gives AiDefault, so an unknown name never becomes a bad enum value
    // in Choice.
    const int v = AByName(ACombo->currentData().toString());
    return v < 0 ? AiDefault : v;
}

} // namespace

TSerialPopup::TSerialPopup(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("dxBarPopupMenuUartParam"));
    auto *lay = new QFormLayout(this);
    auto *title = TrLabel("resSerialParamSet");
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    lay->addRow(title);

    portCombo = new QComboBox;
    portCombo->setObjectName(QStringLiteral("dxBarComboCommName"));
    // Editable so that a path the scan did not list can still be typed in.
    portCombo->setEditable(true);
    // Wide enough for a whole device path such as /dev/ttyUSB10 or /dev/pts/12.
    portCombo->setMinimumContentsLength(16);
    portCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portCombo->addItems(SerialPortPaths());
    // Index -1 leaves the port box empty at first instead of picking the first listed port.
    portCombo->setCurrentIndex(-1);

    const QStringList bauds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                            "19200", "38400", "43000", "56000", "57600", "115200"};
    // The default index is looked up, not written out: indexOf gives 11 for "115200". The box is
    // also editable, so other rates can be typed in.
    baudCombo = MakeCombo("dxBarComboBaud", Same(bauds), static_cast<int>(bauds.indexOf("115200")));
    baudCombo->setEditable(true);
    QStringList parity;
    // The enum value prNone serves as the item index, so the parity list order must follow the
    // TParity values; the same holds for bs8 and sb1 below.
    FillParityNames(parity, prNone);
    parityCombo = MakeCombo("dxBarComboParity", Same(parity), prNone);
    dataBitsCombo = MakeCombo("dxBarComboByteSize",
                              {{"5", ByteSizeName(bs5)}, {"6", ByteSizeName(bs6)}, {"7", ByteSizeName(bs7)},
                               {"8", ByteSizeName(bs8)}},
                              bs8);
    stopBitsCombo = MakeCombo("dxBarComboStopBits",
                              {{"1", StopBitsName(sb1)}, {"1.5", StopBitsName(sb1_5)}, {"2", StopBitsName(sb2)}}, sb1);
    // Flow control items are named as shown; Choice reads this box by its text through
    // FcTypeByName.
    flowControlCombo = MakeCombo("dxBarComboFC", Same({"NFC", "FC"}), 0);

    lay->addRow(TrLabel("resSerialName"), portCombo);
    lay->addRow(TrLabel("resBaud"), baudCombo);
    lay->addRow(TrLabel("resParity"), parityCombo);
    lay->addRow(TrLabel("resDataBit"), dataBitsCombo);
    lay->addRow(TrLabel("resStopBit"), stopBitsCombo);
    lay->addRow(TrLabel("resFC"), flowControlCombo);
    // Any box's change, typed or picked, is reported as one changed signal.
    for (QComboBox *c : {portCombo, baudCombo, parityCombo, dataBitsCombo, stopBitsCombo, flowControlCombo})
        connect(c, &QComboBox::currentTextChanged, this, &TSerialPopup::changed);
}

TrOpenCom TSerialPopup::Choice() const
{
    TrOpenCom p;
    p.sComName = portCombo->currentText();
    bool ok = false;
    const int baud = baudCombo->currentText().toInt(&ok);
    // A text such as "9600" gives 9600, while an empty text or "-5" gives 115200.
    p.BaudRate = ok && baud > 0 ? static_cast<quint32>(baud) : kDefBaud;
    p.Parity = static_cast<TParity>(NamedOr(parityCombo, ParityByName, prNone));
    p.ByteSize = static_cast<TByteSize>(NamedOr(dataBitsCombo, ByteSizeByName, bs8));
    p.StopBits = static_cast<TStopBits>(NamedOr(stopBitsCombo, StopBitsByName, sb1));
    p.FcType = FcTypeByName(flowControlCombo->currentText());
    return p;
}

void TSerialPopup::RefillPorts()
{
    const QString keep = portCombo->currentText();
    // The blocker keeps clear and refill from emitting currentTextChanged and so changed.
    const QSignalBlocker block(portCombo);
    portCombo->clear();
    portCombo->addItems(SerialPortPaths());
    portCombo->setCurrentIndex(portCombo->findText(keep));
    // A port no longer listed, e.g. a typed /dev/pts/7, is put back as edit text so the user's
    // choice survives the refresh.
    if (portCombo->currentIndex() < 0)
        portCombo->setEditText(keep);
}

void TSerialPopup::SelectText(QComboBox *ACombo, const QString &AsText)
{
    int i = ACombo->findText(AsText);
    // The shown text is tried first, then the item data, so both "8" and the port's name for it
    // reach the same item.
    if (i < 0)
        i = ACombo->findData(AsText);
    if (i >= 0) {
        ACombo->setCurrentIndex(i);
    } else if (ACombo->isEditable()) {
        ACombo->setEditText(AsText);
    } else {
        // Index 0 is used when the box was not built by MakeCombo and so has no stored default.
        const QVariant def = ACombo->property(kDefaultProperty);
        ACombo->setCurrentIndex(def.isValid() ? def.toInt() : 0);
    }
}
