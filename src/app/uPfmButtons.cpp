/*
 * Turns catalog actions into perform buttons on a tool bar and, when a device list is given, into
 * matching entries in that list. Each button sends its action's text to the selected devices.
 * PfmSendText derives what goes out and PfmCaption derives the label. PfmButtonsBuild may run
 * again: widgets are keyed by action name, created once, and only relabelled on later runs.
 */
#include "app/uPfmButtons.h"

#include "app/uDevList.h"
#include "comm/uSendIntf.h"
#include "i18n/uLanguageRes.h"

#include <QAction>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

// With no content, the text is AT+name followed by a carriage return; for example, name RST gives
// "AT+RST\r". Otherwise the content is used, with [0d] and [0a] in any case replaced by CR and LF.
QString PfmSendText(const TrCatalogAction &AAction)
{
    if (AAction.sContent.isEmpty())
        return QStringLiteral("AT+%1\r").arg(AAction.sName);
    static const QRegularExpression cr(QStringLiteral("\\[0d\\]"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lf(QStringLiteral("\\[0a\\]"), QRegularExpression::CaseInsensitiveOption);
    QString text = AAction.sContent;
    text.replace(cr, QStringLiteral("\r"));
    text.replace(lf, QStringLiteral("\n"));
    return text;
}

// Chinese takes sCaption, while locale 0, English or no dictionary take sCaptionEn. Other locales
// ask the dictionary under the button's object name and fall back to sCaptionEn when it returns
// empty.
QString PfmCaption(const TrCatalogAction &AAction, int AiLocale, const TPfmDictionary &ADictionary)
{
    if (AiLocale == kLocaleChinese)
        return AAction.sCaption;
    if (AiLocale == 0 || AiLocale == kLocaleEnglish || !ADictionary)
        return AAction.sCaptionEn;
    const QString own = ADictionary(QStringLiteral("btnPfm_") + AAction.sName, AAction.sCaptionEn);
    return own.isEmpty() ? AAction.sCaptionEn : own;
}

TPfmButtons::TPfmButtons(QToolBar *ABar, TDevList *ADevList, QObject *AParent)
    : QObject(AParent), FBar(ABar), FDevList(ADevList)
{
}

void TPfmButtons::PfmButtonsBuild(const QList<TrCatalogAction> &AActions, int AiLocale, const TPfmDictionary &ADictionary)
{
    for (const TrCatalogAction &a : AActions) {
        const QString content = PfmSendText(a);
        const QString caption = PfmCaption(a, AiLocale, ADictionary);
        // When a button already exists for this action name, creation is skipped and the button is
        // only relabelled below.
        QToolButton *b = FButtons.value(a.sName);
        if (!b) {
            auto *spacer = new QWidget;
            spacer->setObjectName(QStringLiteral("spcPfm_") + a.sName);
            spacer->setFixedWidth(6);
            FBar->addWidget(spacer);
            b = new QToolButton;
            b->setObjectName(QStringLiteral("btnPfm_") + a.sName);
            b->setToolTip(content);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            if (a.bBold) {
                QFont f = b->font();
                f.setBold(true);
                b->setFont(f);
            }
            // The hint is what goes out: a rebuild keeps the first content.
            connect(b, &QToolButton::clicked, this, [this, b] {
                // The send interface is fetched at each click, so it can differ from the one
                // present at build time; without one, the click does nothing.
                ISend *send = GetSend ? GetSend() : nullptr;
                if (!send)
                    return;
                // With no device selected, a warning goes to the main log if one is set, and
                // nothing is sent.
                if (send->GetDevices().SelectedCount() == 0) {
                    if (FMainLog)
                        FMainLog->AddWarn(GetResStr(u"resNoSelectedHint"));
                    return;
                }
                send->SendStrToDevs(b->toolTip());
            });
            FBar->addWidget(b);
            FButtons.insert(a.sName, b);
        }
        b->setText(caption);
        // The button widens only when the text no longer fits: a 60 px caption with minimum 0
        // gives 100, and a later 90 px caption keeps 100 because 100 is not below 95.
        const int textWidth = QFontMetrics(b->font()).horizontalAdvance(caption);
        if (b->minimumWidth() < textWidth + 5)
            b->setMinimumWidth(textWidth + 40);

        QAction *e = FEntries.value(a.sName);
        // Entries are made once per name and only when a device list was given; later builds only
        // relabel them, and their content stays the first one.
        if (!e && FDevList) {
            e = FDevList->AddPerformEntry(caption, content);
            e->setObjectName(QStringLiteral("pmlvItem_") + a.sName);
            FEntries.insert(a.sName, e);
        }
        if (e)
            e->setText(caption);
    }
}
