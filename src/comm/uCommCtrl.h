#pragma once
// The program's serial port: opens and closes one port with the chosen settings,
// writes bytes, cuts what it receives into pieces by the gap between bytes, logs
// every byte sent and received, and hands each received piece on.
//
// A received piece is what arrives with gaps between bytes shorter than the read
// interval timeout; it is delivered once no byte has come for that long. The
// reply parser depends on this cutting (and so does the command-mode handshake,
// which waits for pieces that are exactly "a" and "+ok").
//
// Everything runs on the thread that owns the object (the main thread): the
// port's notifications, the piece timer and the delivery.

#include "support/uRichEditCtrl.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// The port settings' vocabularies, in value order; the names are what the
// settings combos show and what the open line logs.
enum TParity : int { prNone, prOdd, prEven, prMark, prSpace };
enum TByteSize : int { bs5, bs6, bs7, bs8 };
enum TStopBits : int { sb1, sb1_5, sb2 };

enum TFcType { ftNone, ftRtcCts, ftXonXoff };

// The serial transceiver's parameters (SetTrxParam).
struct TrOpenCom {
    QString sComName;               // port name (ttyUSB0) or device path (/dev/pts/3)
    quint32 BaudRate = 115200;
    TParity Parity = prNone;
    TByteSize ByteSize = bs8;
    TStopBits StopBits = sb1;
    quint32 iReadIntervalTimeout = 50; // ms; replaced at every Open by ReadIntervalByBaud
    TFcType FcType = ftNone;
};

// Names of the serial ports this machine offers, in the order the system lists them.
QStringList GetComPortNames();
// Refills the list with GetComPortNames; the position of current in it, -1 when
// current is empty or absent.
int FillComPorts(QStringList &list, const QString &current);
// Refill the list with the vocabulary's names; the position of value, or of the
// default ("None", "_8", "_1") when value is out of range.
int FillParityNames(QStringList &list, int value);
int FillByteSizeNames(QStringList &list, int value);
int FillStopBitsNames(QStringList &list, int value);
// Name of a value (empty when out of range) and value of a name (-1 when unknown).
QString ParityName(int value);
QString ByteSizeName(int value);
QString StopBitsName(int value);
int ParityByName(const QString &name);
int ByteSizeByName(const QString &name);
int StopBitsByName(const QString &name);
// "FC" is RTS/CTS, "FCR" XON/XOFF, anything else none.
TFcType FcTypeByName(const QString &name);
// The read interval timeout (ms) that suits a baud rate: long enough that a
// reply is not cut at slow rates, short enough not to merge two replies.
quint32 ReadIntervalByBaud(quint32 baudRate);

class TCommCtrl : public QObject {
    Q_OBJECT
public:
    // Received piece, after logging.
    using TRcvDataFn = std::function<void(TCommCtrl *sender, const QByteArray &buffer)>;

    // Longest piece handed on at once; a sender that never pauses gets its
    // bytes delivered in pieces of this size instead of being buffered forever.
    static constexpr int kMaxPieceBytes = 65535;
    static constexpr quint32 kDefaultReadIntervalMs = 20;

    explicit TCommCtrl(QObject *parent = nullptr);
    ~TCommCtrl() override;

    // Settings, applied at the next Open (or at once to an open port).
    QString CommName() const { return FsComName; }
    void SetCommName(const QString &name) { FsComName = name; }
    quint32 BaudRate() const { return FBaudRate; }
    void SetBaudRate(quint32 baud);
    TParity Parity() const { return FParity; }
    void SetParity(TParity p);
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize b);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits s);
    // RTS/CTS hardware flow control (with RTS held on) or none (RTS held off).
    bool HardwareFlowControl() const { return FbHardwareFlow; }
    void SetHardwareFlowControl(bool on);
    quint32 ReadIntervalTimeout() const { return FiReadIntervalTimeout; }
    void SetReadIntervalTimeout(quint32 ms);

    bool OpenStatus() const { return FbOpenStatus; }

    // A new log writer over the view (any previous one is freed): lines with
    // kind, who and time, message size 12, data in ASCII form. Without a writer
    // nothing is logged. The writer's Whois is the port name while it is open;
    // its DataHexAscType picks the form of logged data (haUnknow: hex, then ASCII).
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    TRcvDataFn OnMyRcvData;

    // Opens (reopens) the port; the read interval timeout follows the baud rate.
    bool Open();
    // Closes the port; always true.
    bool Close();
    // Hands the bytes to the port; false when the port is not open, size is 0 or
    // the port refuses them.
    bool SendPbuf(const char *pDataToWrite, quint16 dwSizeofDataToWrite);
    // SendPbuf with the text's bytes; a text longer than 65535 bytes is refused
    // whole rather than cut.
    bool SendStr(const QByteArray &psSendStr);
    // A received piece: logged, then handed to OnMyRcvData.
    void CommRcv(const QByteArray &buffer);

    // Hex form: two upper-case digits and a blank per byte. ASCII form: the
    // bytes as the wire's 8-bit text.
    static QString HexText(const QByteArray &bytes);
    static QString AscText(const QByteArray &bytes);

signals:
    // The open port went away by itself (cable pulled, far end closed); the
    // port is closed by the time this is raised.
    void portLost();

private:
    void LogData(TeLineType kind, const QByteArray &bytes);
    void StopPort();
    void ApplySettings();
    void OnReadyRead();
    void OnPieceTimeout();
    void DeliverPending();
    void OnPortError(QSerialPort::SerialPortError error);
    void HandleLost();

    QSerialPort FPort;
    QTimer FPieceTimer;
    QByteArray FPending;

    QString FsComName;
    quint32 FBaudRate = 9600;
    TParity FParity = prNone;
    TByteSize FByteSize = bs8;
    TStopBits FStopBits = sb1;
    bool FbHardwareFlow = false;
    quint32 FiReadIntervalTimeout = kDefaultReadIntervalMs;

    bool FbOpenStatus = false;
    bool FbLostPending = false;
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
};
