#pragma once
// A transceiver whose wire is a list: every text sent is recorded with the
// device it went to and the send pass it went out in. A responder, when set,
// is called for each text right after it is recorded and may answer at once
// through PerformParseOrder (as a module on a fast link would).

#include "comm/uTRX.h"
#include "i18n/uSelectionText.h"

#include <QList>
#include <functional>
#include <memory>

class TRecordingTrx : public TTrx {
public:
    struct TSent {
        TDevice *dev;
        QString text;
        qint64 pass; // iPassCount() when it was sent
    };
    using TResponder = std::function<void(TRecordingTrx &trx, TDevice *dev, const QString &text)>;

    explicit TRecordingTrx(QObject *owner = nullptr) : TTrx(owner) {}

    QList<TSent> Sent;
    TResponder Responder;

    // Texts sent to one device, in order.
    QStringList SentTo(const TDevice *dev) const;
    // A device with a valid address and MAC (127.0.0.n, 0000000000nn), selected.
    TDevice *AddTestDev(int n, const QString &localIp = QStringLiteral("127.0.0.1"));

    // ISend: what a transport would add, reduced to bookkeeping.
    TDevice *GetCurrentDev() override { return FCurrent; }
    void SetCurrentDev(TDevice *ADev) override { FCurrent = ADev; }
    QString GetDevsHint() override
    {
        // The network transceiver's hint: the selection summed up.
        const int n = GetDevices().SelectedCount();
        return SelectedDevsText(n, n > 0 ? GetDevices().GetSelectedItem(0)->DsMac : QString(),
                                n > 1 ? GetDevices().GetSelectedItem(n - 1)->DsMac : QString());
    }
    void SetTrxParam(const std::any &) override {}
    bool GetIsActive() override { return FbActive; }
    bool SetIsActive(bool AbActive) override { FbActive = AbActive; return true; }
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(std::shared_ptr<ILogSink> ARichEdit) override;

protected:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

private:
    TDevice *FCurrent = nullptr;
    bool FbActive = false;
    std::unique_ptr<TRichEditCtrl> FLog;
};
