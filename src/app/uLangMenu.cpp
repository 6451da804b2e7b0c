/*
 * Keeps the language button's drop-down menu. The constructor reuses or creates the menu and sets
 * up an exclusive action group. Rebuild refills both from the localizer, tagging English with -1
 * and each language with its index. MarkCurrent checks and bolds the entry whose tag matches.
 * Choosing an entry emits chosen with that tag.
 */
#include "app/uLangMenu.h"

#include "i18n/uLocaleIds.h"
#include "i18n/uLocalizer.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

TLangMenu::TLangMenu(QToolButton *AButton) : QObject(AButton), FButton(AButton)
{
    FMenu = FButton->menu();
    // A menu already set on the button is kept; otherwise the button gets a new one that it owns.
    if (!FMenu) {
        FMenu = new QMenu(FButton);
        FButton->setMenu(FMenu);
    }
    FMenu->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    FButton->setPopupMode(QToolButton::InstantPopup);
    FGroup = new QActionGroup(this);
    FGroup->setExclusive(true);
}

QString TLangMenu::FlagPath(int AiLocale)
{
    const QString path = QStringLiteral(":/flags/_%1.svg").arg(AiLocale);
    return QFile::exists(path) ? path : QString();
}

void TLangMenu::Rebuild(const TLocalizer &ALocalizer)
{
    // Old entries are removed from the group and deleted, so their triggered connections end with
    // them; actions() returns a copy, so removing while iterating is sound.
    for (QAction *a : FGroup->actions()) {
        FGroup->removeAction(a);
        delete a;
    }
    FMenu->clear();
    // English is always offered, also when the file holds no language.
    for (int i = -1; i < ALocalizer.LangCount(); ++i) {
        const int locale = i < 0 ? kLocaleIdEnglish : ALocalizer.Lang(i).iLocale;
        auto *a = new QAction(i < 0 ? QStringLiteral("English") : ALocalizer.LangDisplayName(i), FMenu);
        // English is named with 0 instead of its locale, so its name, "LangMenuItem_0", cannot
        // collide with a file language of locale 1033.
        a->setObjectName(QStringLiteral("LangMenuItem_%1").arg(i < 0 ? 0 : locale));
        // MarkCurrent compares against this tag, so MarkCurrent(-1) marks English.
        a->setData(i);
        a->setCheckable(true);
        const QString flag = FlagPath(locale);
        if (!flag.isEmpty())
            a->setIcon(QIcon(flag));
        FGroup->addAction(a);
        FMenu->addAction(a);
        // The lambda captures the index, not the locale, so chosen(-1) means English and chosen(0)
        // the file's first language.
        connect(a, &QAction::triggered, this, [this, i] { emit chosen(i); });
    }
}

void TLangMenu::MarkCurrent(int AIndex)
{
    for (QAction *a : FGroup->actions()) {
        const bool current = a->data().toInt() == AIndex;
        QFont f = a->font();
        f.setBold(current);
        a->setFont(f);
        a->setChecked(current);
    }
}

QList<QAction *> TLangMenu::Entries() const
{
    return FMenu->actions();
}
