/*
 * Keeps the Language.ini file, the active language and the texts the program added but has not
 * saved yet. LangSelect reloads the file, creating it from the built-in table when it is missing.
 * It then picks the language, fills that language's missing ids with English and calls Translate,
 * which hands GetResStr a snapshot of the language and installs Qt's own translation. Additions go
 * through AddTo into both the loaded file and FPending. Reload and Save apply FPending to each
 * fresh read of the file, so unsaved additions survive a reload and edits made to the file in the
 * meantime are kept.
 */
#include "i18n/uLocalizer.h"

#include "i18n/uLanguageRes.h"
#include "i18n/uLocaleIds.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QSaveFile>
#include <QTranslator>

TrLangFile DefaultTranslation()
{
    // Chinese gets the zh column, and the Custom section holds the English column.
    TrLangFile file;
    TLanguage zh;
    zh.iLocale = kLocaleIdChinese;
    for (const TResStr &r : ResStrTable()) {
        zh.Dict.LangAdd(QString::fromLatin1(r.id), QString::fromUtf8(r.zh));
        file.Custom.LangAdd(QString::fromLatin1(r.id), QString::fromUtf8(r.en));
    }
    file.Languages << zh;
    return file;
}

int StartupLocale(int AiSetting, const QLocale &ASystem)
{
    // -1 means follow the system: Chinese in China gives 2052 and an unlisted language gives 0.
    // Any other setting is used as it is.
    return AiSetting == -1 ? LocaleIdOf(ASystem) : AiSetting;
}

TLocalizer::TLocalizer(QString AsFile, QObject *AParent) : QObject(AParent), FsFile(std::move(AsFile)) {}

TLocalizer::~TLocalizer()
{
    // Removing the lookup makes GetResStr return English, not texts of a destroyed localizer. The
    // Qt translator is taken out of the application before the unique_ptr deletes it.
    SetResStrLookup(nullptr);
    if (FQtTranslator)
        QCoreApplication::removeTranslator(FQtTranslator.get());
}

bool TLocalizer::ReadFile(TrLangFile *AFile, QString *AsError) const
{
    QFile f(FsFile);
    if (!f.open(QIODevice::ReadOnly)) {
        if (AsError)
            *AsError = QStringLiteral("%1: %2").arg(FsFile, f.errorString());
        return false;
    }
    // Every text of every language fits in a few hundred KiB: anything far
    // larger is not a translation, and reading it whole could stall the program.
    if (f.size() > kMaxFileSize) {
        if (AsError)
            *AsError = QStringLiteral("%1: larger than %2 KiB (%3 bytes); not read")
                           .arg(FsFile, QString::number(kMaxFileSize / 1024), QString::number(f.size()));
        return false;
    }
    *AFile = LangFileParse(f.read(kMaxFileSize + 1));
    return true;
}

bool TLocalizer::LangFileLoad(QString *AsError)
{
    if (!QFileInfo::exists(FsFile)) {
        // A missing file is created from the built-in translation. QSaveFile writes to a temporary
        // file and replaces the target only on commit.
        TrLangFile def = DefaultTranslation();
        QSaveFile out(FsFile);
        const bool written = out.open(QIODevice::WriteOnly) && out.write(LangFileFormat(def)) >= 0 && out.commit();
        if (!written) {
            if (AsError)
                *AsError = QStringLiteral("%1 cannot be created: %2").arg(FsFile, out.errorString());
            // The interface still offers the built-in translation.
            ApplyPending(def);
            FFile = std::move(def);
            return false;
        }
    }
    return Reload(AsError);
}

bool TLocalizer::Reload(QString *AsError)
{
    TrLangFile read;
    if (!ReadFile(&read, AsError))
        return false;
    ApplyPending(read);
    FFile = std::move(read);
    // The active index is clamped when the new file has fewer languages; with none left it becomes
    // -1, meaning no language.
    if (FiActive >= LangCount())
        FiActive = LangCount() - 1;
    return true;
}

void TLocalizer::ApplyPending(TrLangFile &AFile) const
{
    // Each pending entry goes into its own locale, and that language is appended when the file
    // lacks it.
    for (const TrPending &p : FPending) {
        int i = AFile.IndexOf(p.iLocale);
        if (i < 0) {
            AFile.Languages.append(TLanguage{p.iLocale, {}});
            i = static_cast<int>(AFile.Languages.size()) - 1;
        }
        // What the file says now wins over what the program filled in.
        if (!AFile.Languages[i].Dict.Contains(p.sKey))
            AFile.Languages[i].Dict.LangAdd(p.sKey, p.sValue);
    }
}

QString TLocalizer::LangDisplayName(int AIndex) const
{
    return AIndex >= 0 && AIndex < LangCount() ? LocaleDisplayName(Lang(AIndex).iLocale) : QString();
}

const TLanguage *TLocalizer::CurLang() const
{
    return FiActive >= 0 && FiActive < LangCount() ? &FFile.Languages.at(FiActive) : nullptr;
}

int TLocalizer::CurLocale() const
{
    const TLanguage *l = CurLang();
    return l ? l->iLocale : 0;
}

int TLocalizer::LangIndexByLocale(int ALocale) const
{
    return ALocale < 0 ? -1 : FFile.IndexOf(ALocale);
}

bool TLocalizer::LangSelect(int AIndex, QString *AsError)
{
    const bool ok = QFileInfo::exists(FsFile) ? Reload(AsError) : LangFileLoad(AsError);
    if (!ok)
        return false;
    // An index past the end selects the last language, and any negative index gives -1, no
    // language: with two languages, 5 gives 1.
    FiActive = std::clamp(AIndex, -1, LangCount() - 1);
    LangFillMissing();
    Translate();
    return true;
}

void TLocalizer::LangFillMissing()
{
    if (!CurLang())
        return;
    // Every id the active language lacks gets its English text through AddTo, so it also joins
    // FPending and is written on the next Save.
    for (const TResStr &r : ResStrTable()) {
        const QString id = QString::fromLatin1(r.id);
        if (CurLang()->Dict.Contains(id))
            continue;
        // The "_Translator" entry gets the language's display name instead of its English text.
        const bool translator = id == QLatin1String("_Translator");
        AddTo(FiActive, id, translator ? LangDisplayName(FiActive) : QString::fromUtf8(r.en));
    }
}

void TLocalizer::AddTo(int AIndex, const QString &AsKey, const QString &AsText)
{
    // AIndex must be a valid language index. Only a real change is recorded: a refused key or an
    // unchanged value adds nothing to FPending.
    TLanguage &l = FFile.Languages[AIndex];
    if (l.Dict.LangAdd(AsKey, AsText))
        FPending.append(TrPending{l.iLocale, AsKey, AsText});
}

void TLocalizer::Translate()
{
    // GetResStr reads an immutable copy: the dictionary may change meanwhile.
    auto texts = std::make_shared<QHash<QString, QString>>();
    if (const TLanguage *l = CurLang()) {
        for (const TLangDict::TrEntry &e : l->Dict.Entries())
            if (FindResStr(e.sKey))
                texts->insert(e.sKey.toCaseFolded(), e.sValue);
        SetResStrLookup([texts](const QString &id) { return texts->value(id.toCaseFolded()); });
    } else {
        SetResStrLookup(nullptr);
    }
    InstallQtTranslation();
    emit translationChanged();
}

void TLocalizer::InstallQtTranslation()
{
    if (FQtTranslator) {
        QCoreApplication::removeTranslator(FQtTranslator.get());
        FQtTranslator.reset();
    }
    // With English, or with no language, the built-in texts and Qt's untranslated texts are used.
    if (!CurLang() || CurLocale() == kLocaleIdEnglish)
        return;
    // Qt's own texts (dialog buttons and the like), where the system has them.
    auto t = std::make_unique<QTranslator>();
    // Looks for qtbase files for that locale in Qt's translation directory; if none loads, no
    // translator is installed.
    if (t->load(QLocaleOfId(CurLocale()), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        FQtTranslator = std::move(t);
        QCoreApplication::installTranslator(FQtTranslator.get());
    }
}

bool TLocalizer::LangLookup(const QString &AsKey, QString *AsText) const
{
    const TLanguage *l = CurLang();
    if (!l) {
        if (AsText)
            AsText->clear();
        return false;
    }
    return l->Dict.LangLookup(AsKey, AsText);
}

void TLocalizer::LangAdd(const QString &AsKey, const QString &AsText)
{
    if (CurLang())
        AddTo(FiActive, AsKey, AsText);
}

bool TLocalizer::Save(QString *AsError)
{
    // With nothing pending the file is left untouched, even when it is missing.
    if (FPending.isEmpty())
        return true;
    TrLangFile onDisk;
    if (QFileInfo::exists(FsFile)) {
        // The file is read again rather than written from FFile, so changes made to it since it
        // was loaded are kept.
        if (!ReadFile(&onDisk, AsError))
            return false;
        // Writing back what was read would drop the sections and lines it
        // could not read, and change characters it could not decode: the
        // user's file stays as it is, and the additions are not kept.
        if (!onDisk.Warnings.isEmpty()) {
            if (AsError)
                *AsError = QStringLiteral("%1 not saved: it holds text this program cannot keep (%2)")
                               .arg(FsFile, onDisk.Warnings.constFirst());
            return false;
        }
    } else {
        // A missing file starts from the built-in translation, just as LangFileLoad would create
        // it.
        onDisk = DefaultTranslation();
    }
    ApplyPending(onDisk);
    QSaveFile out(FsFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(LangFileFormat(onDisk)) < 0 || !out.commit()) {
        if (AsError)
            *AsError = QStringLiteral("%1 cannot be saved: %2").arg(FsFile, out.errorString());
        return false;
    }
    // Pending entries are cleared only after a successful write, so a failed save can be tried
    // again.
    FPending.clear();
    return true;
}
