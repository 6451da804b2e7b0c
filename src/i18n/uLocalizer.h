#pragma once
// The languages of the interface: the translations in Language.ini, the
// active one, and the texts the resource strings read from it. Everything
// here runs on the main thread; GetResStr may be called from any thread, so
// the active language's texts are handed to it as an immutable copy.
//
// What the program adds while it runs (grid and button captions a language
// lacks, the resource ids filled with English when a language is chosen) is
// kept as pending additions: a reload of the file keeps them, and Save merges
// them into the file as it is on disk then, so a translator's edits made while
// the program runs are never overwritten. Nothing pending, nothing written.

#include "i18n/uLangFile.h"

#include <QLocale>
#include <QObject>
#include <memory>

class QTranslator;

// The built-in translation a missing Language.ini is created from: section
// 2052 with the Chinese texts of the resource strings, "Custom Resource
// Strings" with their English texts.
TrLangFile DefaultTranslation();

// The locale to start in: the saved setting, or for -1 the system's language
// (0, the built-in English, when it is not one we know).
int StartupLocale(int AiSetting, const QLocale &ASystem);

class TLocalizer : public QObject {
    Q_OBJECT
public:
    explicit TLocalizer(QString AsFile, QObject *AParent = nullptr);
    ~TLocalizer() override;

    const QString &FileName() const { return FsFile; }

    // Creates a missing file from the built-in translation (a file that
    // cannot be written leaves that translation in memory) and reads it.
    // False with the reason when the file cannot be created or read.
    bool LangFileLoad(QString *AsError = nullptr);
    // Reads the file again, keeping the pending additions it lacks. A file
    // that cannot be read leaves everything as it was.
    bool Reload(QString *AsError = nullptr);

    int LangCount() const { return static_cast<int>(FFile.Languages.size()); }
    const TLanguage &Lang(int AIndex) const { return FFile.Languages.at(AIndex); }
    QString LangDisplayName(int AIndex) const;
    int ActiveIndex() const { return FiActive; }
    // The active language, or none.
    const TLanguage *CurLang() const;
    // The active language's locale; 0 when none is active.
    int CurLocale() const;
    // The first language with that locale; -1 when ALocale is negative or no
    // language has it.
    int LangIndexByLocale(int ALocale) const;

    // Reloads the file, makes AIndex active (clamped to -1 .. last), fills
    // the resource ids it is missing and translates. A file that cannot be
    // read leaves the choice unmade: false with the reason.
    bool LangSelect(int AIndex, QString *AsError = nullptr);
    // Adds to the active language every resource id it lacks: the English
    // text, for _Translator the language's name.
    void LangFillMissing();
    // Publishes the active language's texts and tells the listeners.
    void Translate();

    // The active language's text for a key, as LangLookup.
    bool LangLookup(const QString &AsKey, QString *AsText) const;
    // Adds to the active language (none active: nothing).
    void LangAdd(const QString &AsKey, const QString &AsText);

    bool HasPendingAdditions() const { return !FPending.isEmpty(); }
    // Merges the pending additions into the file on disk and replaces it in
    // one step. Nothing pending: nothing written, true. False with the path
    // and the reason when it fails (the additions then stay pending).
    bool Save(QString *AsError = nullptr);

    // Warnings of the last read (sections skipped, characters replaced).
    const QStringList &Warnings() const { return FFile.Warnings; }

signals:
    // After every translation: captions are to be set again.
    void translationChanged();

private:
    struct TrPending {
        int iLocale;
        QString sKey;
        QString sValue;
    };
    // Larger files are refused when read.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;
    bool ReadFile(TrLangFile *AFile, QString *AsError) const;
    void ApplyPending(TrLangFile &AFile) const;
    void AddTo(int AIndex, const QString &AsKey, const QString &AsText);
    void InstallQtTranslation();

    QString FsFile;
    TrLangFile FFile;
    int FiActive = -1;
    QList<TrPending> FPending;
    std::unique_ptr<QTranslator> FQtTranslator;
};
