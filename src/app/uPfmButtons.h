#pragma once
// The catalog's ready-made actions as buttons on the perform tool bar and as
// entries of the device list's pop-up menu. Buttons and entries are made once
// per action name and reused: a rebuild (after a read, on a language change)
// only refreshes their captions.

#include "catalog/uCatalogSnapshot.h"

#include <QHash>
#include <QObject>
#include <functional>

class ISend;
class QAction;
class QToolBar;
class QToolButton;
class TDevList;
class TRichEditCtrl;

// Language ids as the catalog's caption columns know them.
inline constexpr int kLocaleEnglish = 1033, kLocaleChinese = 2052;

// What an action sends: its content with "[0d]" and "[0a]" (any case) as CR
// and LF; an empty content sends "AT+" + name and CR only.
QString PfmSendText(const TrCatalogAction &AAction);
// Its caption in a language: English and Chinese from the catalog; another
// language asks ADictionary for "btnPfm_" + name and falls back to English
// (ADictionary gets the English caption to keep under that key).
using TPfmDictionary = std::function<QString(const QString &AsKey, const QString &AsFallback)>;
QString PfmCaption(const TrCatalogAction &AAction, int AiLocale, const TPfmDictionary &ADictionary = {});

class TPfmButtons : public QObject {
    Q_OBJECT
public:
    TPfmButtons(QToolBar *ABar, TDevList *ADevList, QObject *AParent = nullptr);

    // The active transceiver, asked at each click.
    std::function<ISend *()> GetSend;
    void SetMainLog(TRichEditCtrl *ALog) { FMainLog = ALog; }

    void PfmButtonsBuild(const QList<TrCatalogAction> &AActions, int AiLocale,
                         const TPfmDictionary &ADictionary = {});

    QToolButton *Button(const QString &AsName) const { return FButtons.value(AsName); }
    QAction *Entry(const QString &AsName) const { return FEntries.value(AsName); }

private:
    QToolBar *FBar;
    TDevList *FDevList;
    TRichEditCtrl *FMainLog = nullptr;
    QHash<QString, QToolButton *> FButtons;
    QHash<QString, QAction *> FEntries;
};
