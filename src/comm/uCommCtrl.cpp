#include "comm/uCommCtrl.h"

#include "platform/ansi.h"
#include "support/uPublic.h"

#include <QSerialPortInfo>
#include <array>

// ---- settings vocabulary -------------------------------------------------

namespace {
const std::array<const char *, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};
const std::array<const char *, 4> kByteSizeNames = {"_5", "_6", "_7", "_8"};
const std::array<const char *, 3> kStopBitsNames = {"_1", "_1_5", "_2"};

template <size_t N>
QString NameOf(const std::array<const char *, N> &names, int value)
{
    if (value < 0 || value >= static_cast<int>(N))
        return {};
    return QString::fromLatin1(names[static_cast<size_t>(value)]);
}

template <size_t N>
int ValueOf(const std::array<const char *, N> &names, const QString &name)
{
    for (size_t i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return static_cast<int>(i);
    }
    return -1;
}

template <size_t N>
int FillNames(const std::array<const char *, N> &names, QStringList &list, int value, int defValue)
{
    list.clear();
    for (const char *n : names)
        list << QString::fromLatin1(n);
    if (value < 0 || value >= static_cast<int>(N))
        return defValue;
    return value;
}

QSerialPort::Parity ToQt(TParity p)
{
    switch (p) {
    case prOdd: return QSerialPort::OddParity;
    case prEven: return QSerialPort::EvenParity;
    case prMark: return QSerialPort::MarkParity;
    case prSpace: return QSerialPort::SpaceParity;
    case prNone: break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::DataBits ToQt(TByteSize b)
{
    switch (b) {
    case bs5: return QSerialPort::Data5;
    case bs6: return QSerialPort::Data6;
    case bs7: return QSerialPort::Data7;
    case bs8: break;
    }
    return QSerialPort::Data8;
}

QSerialPort::StopBits ToQt(TStopBits s)
{
    switch (s) {
    case sb1_5: return QSerialPort::OneAndHalfStop;
    case sb2: return QSerialPort::TwoStop;
    case sb1: break;
    }
    return QSerialPort::OneStop;
}
} // namespace

QStringList GetComPortNames()
{
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        names << info.portName();
    return names;
}

int FillComPorts(QStringList &list, const QString &current)
{
    list = GetComPortNames();
    if (current.isEmpty())
        return -1;
    return static_cast<int>(list.indexOf(current));
}

int FillParityNames(QStringList &list, int value) { return FillNames(kParityNames, list, value, prNone); }
int FillByteSizeNames(QStringList &list, int value) { return FillNames(kByteSizeNames, list, value, bs8); }
int FillStopBitsNames(QStringList &list, int value) { return FillNames(kStopBitsNames, list, value, sb1); }

QString ParityName(int value) { return NameOf(kParityNames, value); }
QString ByteSizeName(int value) { return NameOf(kByteSizeNames, value); }
QString StopBitsName(int value) { return NameOf(kStopBitsNames, value); }
int ParityByName(const QString &name) { return ValueOf(kParityNames, name); }
int ByteSizeByName(const QString &name) { return ValueOf(kByteSizeNames, name); }
int StopBitsByName(const QString &name) { return ValueOf(kStopBitsNames, name); }

TFcType FcTypeByName(const QString &name)
{
    if (name == QLatin1String("FC"))
        return ftRtcCts;
    if (name == QLatin1String("FCR"))
        return ftXonXoff;
    return ftNone;
}

quint32 ReadIntervalByBaud(quint32 baudRate)
{
    if (baudRate > 20000)
        return 100;
    if (baudRate <= 1200)
        return 250;
    // ceil(265 - 0.01223 * b) in exact integer arithmetic (b is at most 20000
    // here, so the numerator stays positive).
    const quint64 numerator = 26500000ULL - 1223ULL * baudRate;
    return static_cast<quint32>((numerator + 99999ULL) / 100000ULL);
}

// ---- the port --------------------------------------------------------------

TCommCtrl::TCommCtrl(QObject *parent) : QObject(parent), FPort(this), FPieceTimer(this)
{
    FPieceTimer.setSingleShot(true);
    FPieceTimer.setTimerType(Qt::PreciseTimer);
    connect(&FPieceTimer, &QTimer::timeout, this, &TCommCtrl::OnPieceTimeout);
    connect(&FPort, &QSerialPort::readyRead, this, &TCommCtrl::OnReadyRead);
    connect(&FPort, &QSerialPort::errorOccurred, this, &TCommCtrl::OnPortError);
}

TCommCtrl::~TCommCtrl()
{
    // Nobody is listening any more: close quietly.
    OnMyRcvData = nullptr;
    FLogCtrl.reset();
    FPieceTimer.stop();
    if (FPort.isOpen())
        FPort.close();
}

void TCommCtrl::SetBaudRate(quint32 baud)
{
    FBaudRate = baud;
    if (FbOpenStatus)
        ApplySettings();
}

void TCommCtrl::SetParity(TParity p)
{
    FParity = p;
    if (FbOpenStatus)
        ApplySettings();
}

void TCommCtrl::SetByteSize(TByteSize b)
{
    FByteSize = b;
    if (FbOpenStatus)
        ApplySettings();
}

void TCommCtrl::SetStopBits(TStopBits s)
{
    FStopBits = s;
    if (FbOpenStatus)
        ApplySettings();
}

void TCommCtrl::SetHardwareFlowControl(bool on)
{
    FbHardwareFlow = on;
    if (FbOpenStatus)
        ApplySettings();
}

void TCommCtrl::SetReadIntervalTimeout(quint32 ms)
{
    FiReadIntervalTimeout = ms;
}

TRichEditCtrl *TCommCtrl::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit)
{
    FLogCtrl = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), FbOpenStatus ? FsComName : QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FLogCtrl->DataHexAscType = haAsc;
    return FLogCtrl.get();
}

QString TCommCtrl::HexText(const QByteArray &bytes)
{
    return BytesToHexStr(bytes, QStringLiteral(" "));
}

QString TCommCtrl::AscText(const QByteArray &bytes)
{
    // The wire's 8-bit text, so that a module's name in the local language
    // reads as text in the log rather than as one odd character per byte.
    return AnsiToString(bytes);
}

void TCommCtrl::LogData(TeLineType kind, const QByteArray &bytes)
{
    if (!FLogCtrl)
        return;
    const THexAscType form = FLogCtrl->DataHexAscType;
    auto line = [&](const QString &text, THexAscType hat) {
        if (kind == ltTx)
            FLogCtrl->AddTx(text, hat);
        else
            FLogCtrl->AddRxOk(text, hat);
    };
    if (form == haHex || form == haUnknow)
        line(HexText(bytes), haHex);
    if (form == haAsc || form == haUnknow)
        line(AscText(bytes), haAsc);
}

void TCommCtrl::StopPort()
{
    // Bytes that came in before the stop still make a piece of their own.
    if (FPort.isOpen() && FPort.bytesAvailable() > 0)
        FPending += FPort.readAll();
    DeliverPending();
    if (FPort.isOpen()) {
        FPort.flush();
        FPort.close();
    }
    FPort.clearError();
}

void TCommCtrl::ApplySettings()
{
    // A setting the port refuses (a pseudo-terminal has no modem lines, an
    // adapter may lack a rate) is reported and the port stays usable.
    auto refused = [this](const QString &what) {
        if (FLogCtrl)
            FLogCtrl->AddHint(FsComName + QStringLiteral(": the port refused ") + what
                                    + QStringLiteral(" (") + FPort.errorString() + QLatin1Char(')'));
        FPort.clearError();
    };
    if (!FPort.setBaudRate(static_cast<qint32>(FBaudRate)))
        refused(QStringLiteral("baud rate %1").arg(FBaudRate));
    if (!FPort.setParity(ToQt(FParity)))
        refused(QStringLiteral("parity ") + ParityName(FParity));
    if (!FPort.setDataBits(ToQt(FByteSize)))
        refused(QStringLiteral("data bits ") + ByteSizeName(FByteSize));
    if (!FPort.setStopBits(ToQt(FStopBits)))
        refused(QStringLiteral("stop bits ") + StopBitsName(FStopBits));
    if (FbHardwareFlow) {
        if (!FPort.setFlowControl(QSerialPort::HardwareControl))
            refused(QStringLiteral("RTS/CTS flow control"));
        // With RTS/CTS the port drives RTS itself (held on while it can take data).
    } else {
        if (!FPort.setFlowControl(QSerialPort::NoFlowControl))
            refused(QStringLiteral("flow control off"));
        if (FPort.isRequestToSend() && !FPort.setRequestToSend(false))
            refused(QStringLiteral("RTS off"));
    }
    if (FPort.isDataTerminalReady() && !FPort.setDataTerminalReady(false))
        refused(QStringLiteral("DTR off"));
}

bool TCommCtrl::Open()
{
    StopPort();
    FiReadIntervalTimeout = ReadIntervalByBaud(FBaudRate);
    FbLostPending = false;
    FPending.clear();

    // Open with plain settings first, then apply the chosen ones one by one, so
    // one refused setting does not make the whole port unusable.
    FPort.setPortName(FsComName);
    FPort.setBaudRate(9600);
    FPort.setParity(QSerialPort::NoParity);
    FPort.setDataBits(QSerialPort::Data8);
    FPort.setStopBits(QSerialPort::OneStop);
    FPort.setFlowControl(QSerialPort::NoFlowControl);
    FbOpenStatus = !FsComName.isEmpty() && FPort.open(QIODevice::ReadWrite);
    const QString reason = FbOpenStatus        ? QString()
                           : FsComName.isEmpty() ? QStringLiteral("No port name given")
                                                 : FPort.errorString();
    if (!FbOpenStatus)
        FPort.clearError();

    if (!FLogCtrl) {
        if (FbOpenStatus)
            ApplySettings();
        return FbOpenStatus;
    }
    FLogCtrl->Whois = FbOpenStatus ? FsComName : QString();
    if (!FbOpenStatus) {
        FLogCtrl->AddWarn(FsComName + QStringLiteral(" Open Failure "));
        if (!reason.isEmpty())
            FLogCtrl->AddHint(reason);
        return false;
    }
    ApplySettings();
    // One arg() call: a port path holding "%1" comes out as it is.
    FLogCtrl->AddOk(QStringLiteral("%1 (%2,%3,%4,%5,%6) Opend ")
                        .arg(FsComName, QString::number(FBaudRate), ParityName(FParity), ByteSizeName(FByteSize),
                             StopBitsName(FStopBits), QString::number(FiReadIntervalTimeout)));
    return true;
}

bool TCommCtrl::Close()
{
    StopPort();
    FbOpenStatus = false;
    FbLostPending = false;
    if (FLogCtrl) {
        FLogCtrl->AddOk(QStringLiteral("Serial port ") + FsComName + QStringLiteral(" closed"));
        FLogCtrl->Whois.clear();
    }
    return true;
}

bool TCommCtrl::SendPbuf(const char *pDataToWrite, quint16 dwSizeofDataToWrite)
{
    bool ok = FbOpenStatus && FPort.isOpen() && pDataToWrite && dwSizeofDataToWrite > 0;
    if (ok)
        ok = FPort.write(pDataToWrite, dwSizeofDataToWrite) == dwSizeofDataToWrite;
    if (!ok) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    LogData(ltTx, QByteArray(pDataToWrite, dwSizeofDataToWrite));
    return true;
}

bool TCommCtrl::SendStr(const QByteArray &psSendStr)
{
    if (psSendStr.size() > 0xFFFF) {
        // Cutting the length to 16 bits would send a silently shortened text.
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("Send failure !"));
        return false;
    }
    return SendPbuf(psSendStr.constData(), static_cast<quint16>(psSendStr.size()));
}

void TCommCtrl::CommRcv(const QByteArray &buffer)
{
    if (buffer.isEmpty())
        return;
    LogData(ltRxOk, buffer);
    if (OnMyRcvData)
        OnMyRcvData(this, buffer);
}

void TCommCtrl::OnReadyRead()
{
    FPending += FPort.readAll();
    // A sender that never pauses still gets its bytes delivered.
    while (FPending.size() >= kMaxPieceBytes) {
        const QByteArray piece = FPending.left(kMaxPieceBytes);
        FPending.remove(0, kMaxPieceBytes);
        CommRcv(piece);
    }
    if (FPending.isEmpty())
        FPieceTimer.stop();
    else
        FPieceTimer.start(static_cast<int>(qMin<quint32>(FiReadIntervalTimeout, INT32_MAX)));
}

void TCommCtrl::OnPieceTimeout()
{
    DeliverPending();
}

void TCommCtrl::DeliverPending()
{
    FPieceTimer.stop();
    if (FPending.isEmpty())
        return;
    const QByteArray piece = FPending;
    FPending.clear();
    CommRcv(piece);
}

void TCommCtrl::OnPortError(QSerialPort::SerialPortError error)
{
    // The loss of the device ends the session; other errors are reported by
    // the operation that met them. A hung-up terminal reads as end of file,
    // which the port reports as a read error (with whatever errno was left
    // over), and it would report it again at every turn of the event loop.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !FbOpenStatus
        || FbLostPending)
        return;
    FbLostPending = true;
    // Not from inside the port's own notification: close once it has returned.
    QMetaObject::invokeMethod(this, [this] { HandleLost(); }, Qt::QueuedConnection);
}

void TCommCtrl::HandleLost()
{
    if (!FbLostPending || !FbOpenStatus)
        return;
    // What arrived before the loss is still a reply.
    if (FPort.isOpen() && FPort.bytesAvailable() > 0)
        FPending += FPort.readAll();
    DeliverPending();
    if (!FbOpenStatus)
        return; // closed meanwhile by whoever handled that piece
    // The system's error text for a hang-up is a stale one (EAGAIN and the
    // like); say what happened instead.
    if (FLogCtrl)
        FLogCtrl->AddWarn(FsComName + QStringLiteral(" lost: the device is gone (cable pulled or far end closed)"));
    Close();
    emit portLost();
}
