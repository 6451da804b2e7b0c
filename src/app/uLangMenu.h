#pragma once
// The language menu under the tool bar's language button: "English" (the
// built-in texts, tag -1) and one entry per language of Language.ini, tagged
// with its index, as one exclusive group; the current entry is checked and
// bold. Each entry shows its locale's flag when we have one (":/flags/_2052.svg"
// and the like); a locale without a flag gets no image.

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;
class TLocalizer;

class TLangMenu : public QObject {
    Q_OBJECT
public:
    explicit TLangMenu(QToolButton *AButton);

    // Empties the menu and fills it from the localizer's languages.
    void Rebuild(const TLocalizer &ALocalizer);
    // Checks and embolden the entry tagged AIndex, the others plain.
    void MarkCurrent(int AIndex);

    QMenu *Menu() const { return FMenu; }
    // The entries in menu order ("English" first).
    QList<QAction *> Entries() const;
    // The flag of a locale, or an empty path when there is none.
    static QString FlagPath(int AiLocale);

signals:
    // An entry was chosen: its tag.
    void chosen(int AIndex);

private:
    QToolButton *FButton;
    QMenu *FMenu;
    QActionGroup *FGroup;
};
