// The main window's languages: the language menu, choosing a language, and
// setting every caption again when the translation changes.

#include "app/uMain.h"

#include "app/uConsole.h"
#include "app/uDevList.h"
#include "app/uLangMenu.h"
#include "app/uMainToolBar.h"
#include "app/uParamArea.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "app/uTrText.h"
#include "comm/uTRX.h"
#include "i18n/uLanguageRes.h"
#include "i18n/uLocalizer.h"
#include "support/uIniSys.h"
#include "support/uRichEditCtrl.h"

#include <QApplication>
#include <QToolButton>

namespace {

// The hourglass for as long as the scope lasts, also when it is left early.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

} // namespace

void TfrmMain::LangCreate()
{
    FLocalizer = std::make_unique<TLocalizer>(FEnv.sLanguageIniFile);
    connect(FLocalizer.get(), &TLocalizer::translationChanged, this, &TfrmMain::TranslationChanged);
    auto *button = FToolBar->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonLang"));
    FLangMenu = new TLangMenu(button);
    connect(FLangMenu, &TLangMenu::chosen, this, &TfrmMain::LangMenuItemClick);

    LangMenuBuild();
    const QLocale system = FEnv.SystemLocale ? FEnv.SystemLocale() : QLocale::system();
    LangSelectByLocale(StartupLocale(IniSys().SystemLocale, system));
}

void TfrmMain::LangMenuBuild()
{
    QString why;
    if (!FEnv.sLanguageIniFile.isEmpty() && !FLocalizer->LangFileLoad(&why))
        FEnv.StartWarnings << why;
    for (const QString &w : FLocalizer->Warnings())
        FEnv.StartWarnings << w;
    FLangMenu->Rebuild(*FLocalizer);
    FLangMenu->MarkCurrent(FLocalizer->ActiveIndex());
}

void TfrmMain::LangSelect(int AIndex)
{
    TBusyCursor busy;
    QString why;
    if (FEnv.sLanguageIniFile.isEmpty()) {
        // No file: only the built-in English exists.
        FLocalizer->Translate();
    } else if (!FLocalizer->LangSelect(AIndex, &why)) {
        if (FMainLog)
            FMainLog->AddWarn(why);
        FLangMenu->MarkCurrent(FLocalizer->ActiveIndex());
        return;
    }
    // A file read again may list other languages than the menu shows.
    if (FLangMenu->Entries().size() != FLocalizer->LangCount() + 1)
        FLangMenu->Rebuild(*FLocalizer);
    FLangMenu->MarkCurrent(FLocalizer->ActiveIndex());
    dxBarLargeButtonLangUpdate();
    // Without a translation file nothing was chosen: the setting stays.
    if (!FEnv.sLanguageIniFile.isEmpty())
        IniSys().SystemLocale = FLocalizer->CurLocale();
}

void TfrmMain::LangSelectByLocale(int ALocale)
{
    LangSelect(LangIndexByLocale(ALocale));
}

int TfrmMain::LangIndexByLocale(int ALocale) const
{
    return FLocalizer->LangIndexByLocale(ALocale);
}

void TfrmMain::LangFillMissing()
{
    FLocalizer->LangFillMissing();
}

const TLanguage *TfrmMain::CurLang() const
{
    return FLocalizer->CurLang();
}

void TfrmMain::LangMenuItemClick(int AIndex)
{
    LangSelect(AIndex);
}

void TfrmMain::dxBarLargeButtonLangUpdate()
{
    auto *button = FToolBar->findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonLang"));
    const int i = FLocalizer->ActiveIndex();
    button->setToolTip(i < 0 ? QStringLiteral("English (Original translation)") : FLocalizer->LangDisplayName(i));
}

void TfrmMain::TranslationChanged()
{
    TBusyCursor busy;
    // Every caption set from a resource string, in every window of the
    // program; views with texts put together from parts hear LanguageChange.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        TrApplyAll(w);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(w, &change);
    }
    // Actions owned by the window that no widget holds.
    TrApplyAll(this);

    // Catalog captions: English or Chinese columns, any other language its
    // own keys, added with the English text where it lacks them.
    TLocalizer *loc = FLocalizer.get();
    const int locale = loc->CurLocale();
    TGridLang lang;
    TPfmDictionary pfm;
    lang.iLocale = locale;
    if (locale != 0) {
        lang.Lookup = [loc](const QString &key) {
            QString t;
            return loc->LangLookup(key, &t) && !t.isEmpty() ? t : QString();
        };
        lang.Add = [loc](const QString &key, const QString &value) { loc->LangAdd(key, value); };
        pfm = [loc](const QString &key, const QString &fallback) {
            QString t;
            if (loc->LangLookup(key, &t) && !t.isEmpty())
                return t;
            loc->LangAdd(key, fallback);
            return fallback;
        };
    }
    ParamGrid()->SetLanguage(lang);
    FConsole->SetLanguage(locale, pfm);

    TDevice *dev = FISend ? FISend->GetCurrentDev() : nullptr;
    if (!dev)
        return;
    // Orders still queued stay as they are: the captions follow with the
    // next read or the next change of language.
    if (!FISend->GetRunner().IsBusy(dev))
        ParamGrid()->GridCaptionsUpdate(dev);
    FParamArea->SetButton()->setToolTip(TParamWorkflows::SetAllHint(dev));
    FConsole->PfmButtonsBuild();
}

void TfrmMain::LangSave()
{
    QString why;
    if (FLocalizer && !FLocalizer->Save(&why)) {
        qWarning("%s", qPrintable(why));
        if (FMainLog)
            FMainLog->AddWarn(why);
    }
}
