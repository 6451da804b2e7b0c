/*
 * Records each outgoing text with its device, and builds test devices with predictable addresses
 * and MACs.
 */
#include "recordingtrx.h"

QStringList TRecordingTrx::SentTo(const TDevice *dev) const
{
    QStringList texts;
    for (const TSent &s : Sent)
        if (s.dev == dev)
            texts << s.text;
    return texts;
}

TDevice *TRecordingTrx::AddTestDev(int n, const QString &localIp)
{
    TrBinding b;
    b.sLocalIp = localIp;
    b.wLocalPort = 48899;
    b.sPeerIp = QStringLiteral("127.0.0.%1").arg(n);
    b.wPeerPort = 48899;
    TDevice *dev = GetDevices().AddEx(b.sPeerIp, QStringLiteral("0000000000%1").arg(n % 100, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("dev%1").arg(n), QStringLiteral("1.0"), b);
    if (dev)
        dev->DbChecked = true;
    return dev;
}

TRichEditCtrl *TRecordingTrx::CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit)
{
    FLog = std::make_unique<TRichEditCtrl>(std::move(ARichEdit), QStringLiteral("Recording"));
    return FLog.get();
}

void TRecordingTrx::DoSendStr(TDevice *ADev, const QString &AsStr)
{
    // The text is recorded before the responder runs, so a reply given at once already finds its
    // request in Sent.
    Sent << TSent{ADev, AsStr, iPassCount()};
    if (Responder)
        Responder(*this, ADev, AsStr);
}
