// Switching the interface language at run time: the first start on a Chinese
// and on an English system, the language menu, every visible text of the
// window after a switch, grid and button captions of a hand-added language,
// a switch while a read is still queued, the choice kept over a restart, and
// mirdo-cli catalog --lang.

#include "app/uDevList.h"
#include "app/uFrmDevFwUp.h"
#include "app/uFrmProfiles.h"
#include "comm/uUdpTrx.h"
#include "fakefwupsvr.h"
#include "app/uLogView.h"
#include "app/uPfmButtons.h"
#include "app/uLangMenu.h"
#include "app/uMain.h"
#include "app/uParamGrid.h"
#include "app/uWorkflows.h"
#include "catalog/uCatalogSnapshot.h"
#include "catalog/uDmDatabase.h"
#include "i18n/uLangFile.h"
#include "i18n/uLanguageRes.h"
#include "i18n/uLocaleIds.h"
#include "i18n/uLocalizer.h"
#include "recordingtrx.h"
#include "simmodule.h"
#include "support/uIniSys.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A window on a copy of the shipped catalog, with modules played by the
// recording transceiver, and Language.ini in the test's own folder.
struct TLangFixture {
    QTemporaryDir dir;
    std::unique_ptr<TDmDatabase> db;
    TRecordingTrx *trx = nullptr;
    std::unique_ptr<TSimModules> modules;
    QLocale system{QLocale::English, QLocale::UnitedStates};

    TLangFixture()
    {
        const QString shipped = testsupport::BinDir() + QStringLiteral("/data.db");
        if (!QFile::copy(shipped, dir.filePath(QStringLiteral("data.db"))))
            qFatal("no shipped catalog at %s", qPrintable(shipped));
        db = std::make_unique<TDmDatabase>(dir.filePath(QStringLiteral("data.db")));
    }
    QString LangIni() const { return dir.filePath(QStringLiteral("Language.ini")); }

    std::unique_ptr<TfrmMain> Make()
    {
        TMainEnv env;
        env.sSoftCfgFile = dir.filePath(QStringLiteral("SoftCfg.ini"));
        env.sLanguageIniFile = LangIni();
        env.SystemLocale = [this] { return system; };
        env.FirewallQuery = [] { return QString(); };
        env.ShowFirewallMessage = [](QWidget *, const QString &) {};
        env.Ping = [](const QString &) { return true; };
        env.MakeTrx = [this](bool) -> std::unique_ptr<TTrx> {
            auto t = std::make_unique<TRecordingTrx>();
            trx = t.get();
            modules = std::make_unique<TSimModules>(*trx);
            return t;
        };
        auto w = std::make_unique<TfrmMain>(std::move(env));
        w->SetCatalog(db.get());
        w->resize(1280, 800);
        w->show();
        return w;
    }

    // Modules answering every catalog command with its default values.
    QList<TDevice *> AddModules(TfrmMain &w, int n)
    {
        QList<TDevice *> devs;
        const auto snap = db->Snapshot();
        for (int i = 1; i <= n; ++i) {
            TDevice *d = trx->AddTestDev(i);
            TSimModule &m = modules->Of(d);
            for (const TrCatalogCmd &c : snap->Cmds()) {
                QStringList values;
                for (const TrCatalogParam &p : c.Params)
                    values << (p.sDef.isEmpty() ? QStringLiteral("x%1").arg(i) : p.sDef);
                m.Values[c.sWord] = values.join(u',');
            }
            w.DevList()->LvDevsAdd(d);
            devs << d;
        }
        w.DevList()->WaitForPings();
        QCoreApplication::processEvents();
        return devs;
    }
    // A read of the module's parameters, answered at once.
    void Read(TfrmMain &w, TDevice *d)
    {
        w.Workflows()->DevParamsQuery(d);
        trx->tmrSendTimer();
        QVERIFY(d->Queue.IsEmpty());
    }
};

QToolButton *LangButton(const TfrmMain &w)
{
    return w.findChild<QToolButton *>(QStringLiteral("dxBarLargeButtonLang"));
}

QStringList MenuCaptions(const TfrmMain &w)
{
    QStringList l;
    for (QAction *a : w.LangMenu()->Entries())
        l << a->text();
    return l;
}

int BoldEntry(const TfrmMain &w)
{
    int bold = -2;
    const QList<QAction *> entries = w.LangMenu()->Entries();
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i)->font().bold()) {
            if (bold != -2)
                return -3; // more than one
            bold = i;
        }
    return bold;
}

QString Caption(const QTreeView *view, const QModelIndex &index)
{
    return view->model()->data(index, Qt::DisplayRole).toString();
}

// Every text a user sees in the window, by where it is: actions that are
// visible, buttons, labels, group titles, placeholders, tool tips, column
// titles and the captions (column 0) of the rows of visible item views.
// Values of the modules (grid column 1) are data and left out.
QMap<QString, QString> VisibleTexts(QWidget &w)
{
    QMap<QString, QString> texts;
    auto put = [&texts](const QString &where, const QString &text) {
        if (!text.trimmed().isEmpty())
            texts.insert(where, text);
    };
    auto nameOf = [](const QObject *o) {
        QStringList path;
        for (; o; o = o->parent())
            // Unnamed objects by their kind and their place among their siblings.
            path.prepend(!o->objectName().isEmpty() ? o->objectName()
                         : QStringLiteral("%1[%2]")
                               .arg(QString::fromLatin1(o->metaObject()->className()))
                               .arg(o->parent() ? o->parent()->children().indexOf(o) : 0));
        return path.join(u'/');
    };
    for (QWidget *wd : w.findChildren<QWidget *>()) {
        // Perform buttons are compared on their own (see the walk test).
        if (!wd->isVisibleTo(&w) || qobject_cast<QMenu *>(wd) || wd->objectName().startsWith(QLatin1String("btnPfm_")))
            continue;
        const QString at = nameOf(wd);
        put(at + QStringLiteral(" toolTip"), wd->toolTip());
        if (auto *b = qobject_cast<QAbstractButton *>(wd))
            put(at + QStringLiteral(" text"), b->text());
        if (auto *l = qobject_cast<QLabel *>(wd))
            put(at + QStringLiteral(" text"), l->text());
        if (auto *g = qobject_cast<QGroupBox *>(wd))
            put(at + QStringLiteral(" title"), g->title());
        if (auto *e = qobject_cast<QLineEdit *>(wd))
            put(at + QStringLiteral(" placeholder"), e->placeholderText());
        if (auto *e = qobject_cast<QPlainTextEdit *>(wd))
            put(at + QStringLiteral(" placeholder"), e->placeholderText());
        if (auto *v = qobject_cast<QTreeView *>(wd)) {
            QAbstractItemModel *m = v->model();
            if (!v->isHeaderHidden())
                for (int c = 0; c < m->columnCount(); ++c)
                    if (!v->isColumnHidden(c))
                        put(at + QStringLiteral(" column %1").arg(c), m->headerData(c, Qt::Horizontal).toString());
            // The rows shown: the top level and what lies under expanded rows.
            std::function<void(const QModelIndex &, const QString &)> walk = [&](const QModelIndex &parent,
                                                                                 const QString &path) {
                for (int r = 0; r < m->rowCount(parent); ++r) {
                    const QModelIndex i = m->index(r, 0, parent);
                    const QString here = path + QLatin1Char('/') + QString::number(r);
                    put(at + here + QStringLiteral(" caption"), Caption(v, i));
                    put(at + here + QStringLiteral(" tip"), m->data(i, Qt::ToolTipRole).toString());
                    if (v->isExpanded(i))
                        walk(i, here);
                }
            };
            walk(QModelIndex(), QString());
        }
    }
    for (QAction *a : w.findChildren<QAction *>()) {
        if (!a->isVisible() || a->isSeparator() || a->objectName().isEmpty())
            continue;
        put(nameOf(a) + QStringLiteral(" action"), a->text());
    }
    return texts;
}

} // namespace

class TestGuiLanguage : public QObject {
    Q_OBJECT
private slots:
    void init() { IniSys().SystemLocale = -1; }
    void cleanup() { IniSys().SystemLocale = -1; }

    void firstStart_data();
    void firstStart();
    void menuAlwaysOffersEnglish();
    void everyVisibleTextFollows();
    void handAddedLanguage();
    void switchWhileReadQueued();
    void otherWindowsFollow_data();
    void otherWindowsFollow();
    void cliCatalogLang();
};

void TestGuiLanguage::firstStart_data()
{
    QTest::addColumn<QLocale>("system");
    QTest::addColumn<int>("boldEntry");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("stored");
    QTest::newRow("Chinese system") << QLocale(QLocale::Chinese, QLocale::China) << 1
                                    << QString::fromUtf8("刷新设备列表") << 2052;
    QTest::newRow("English system") << QLocale(QLocale::English, QLocale::UnitedStates) << 0
                                    << QStringLiteral("Search Dev") << 0;
}

void TestGuiLanguage::firstStart()
{
    QFETCH(QLocale, system);
    QFETCH(int, boldEntry);
    QFETCH(QString, search);
    QFETCH(int, stored);
    TLangFixture f;
    f.system = system;
    QVERIFY(!QFileInfo::exists(f.LangIni()));
    {
        auto w = f.Make();
        QVERIFY(QFileInfo::exists(f.LangIni()));
        QVERIFY(ReadAll(f.LangIni()).startsWith("\xFF\xFE"));
        QCOMPARE(MenuCaptions(*w), QStringList({QStringLiteral("English"), LocaleDisplayName(2052)}));
        QCOMPARE(BoldEntry(*w), boldEntry);
        QVERIFY(w->LangMenu()->Entries().at(boldEntry)->isChecked());
        QCOMPARE(w->findChild<QAction *>(QStringLiteral("ActionSearch"))->text(), search);
        QCOMPARE(LangButton(*w)->toolTip(), boldEntry == 1 ? LocaleDisplayName(2052)
                                                           : QStringLiteral("English (Original translation)"));
        // Flags: English and Chinese have theirs.
        for (QAction *a : w->LangMenu()->Entries())
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        QCOMPARE(IniSys().SystemLocale, stored);
    }
    // The choice is kept: a later start on the other kind of system keeps it.
    f.system = boldEntry == 1 ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);
    auto again = f.Make();
    QCOMPARE(again->findChild<QAction *>(QStringLiteral("ActionSearch"))->text(), search);
    QCOMPARE(BoldEntry(*again), boldEntry);
}

void TestGuiLanguage::menuAlwaysOffersEnglish()
{
    TLangFixture f;
    {
        QFile file(f.LangIni());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Custom Resource Strings]\r\nresBaud=\"Baud Rate\"\r\n[NotALocale]\r\nx=\"y\"\r\n"
                   "[1041]\r\nresBaud=\"\xE3\x83\x9C\xE3\x83\xBC\"\r\n");
    }
    f.system = QLocale(QLocale::Chinese, QLocale::China); // no Chinese section: English
    auto w = f.Make();
    QCOMPARE(MenuCaptions(*w), QStringList({QStringLiteral("English"), LocaleDisplayName(1041)}));
    QCOMPARE(BoldEntry(*w), 0);
    // Japanese has no flag of ours: the entry has none, and no error.
    QVERIFY(w->LangMenu()->Entries().at(1)->icon().isNull());
    QCOMPARE(IniSys().SystemLocale, 0);
    // The skipped section is reported in the log when the window shows.
    const TLogModel *m = w->LogView()->Model();
    auto warned = [m] {
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->Line(i).sText.contains(QLatin1String("[NotALocale]")))
                return true;
        return false;
    };
    QTRY_VERIFY(warned());
    // Choosing from the menu applies it; choosing English again goes back.
    w->LangMenu()->Entries().at(1)->trigger();
    QCOMPARE(BoldEntry(*w), 1);
    QCOMPARE(GetResStr(u"resBaud"), QString::fromUtf8("ボー"));
    QCOMPARE(IniSys().SystemLocale, 1041);
    w->LangMenu()->Entries().at(0)->trigger();
    QCOMPARE(GetResStr(u"resBaud"), QStringLiteral("Baud Rate"));
    QCOMPARE(IniSys().SystemLocale, 0);
}

void TestGuiLanguage::everyVisibleTextFollows()
{
    TLangFixture f;
    auto w = f.Make();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QList<TDevice *> devs = f.AddModules(*w, 2);
    f.Read(*w, devs[0]);
    // The first category open, so its commands' captions are on screen too.
    TParamGrid *grid = w->ParamGrid();
    for (TGridRow *r : grid->Rows())
        if (r->Kind == grkCategory)
            grid->SetRowExpanded(r, true);
    QCoreApplication::processEvents();
    // The window as it opens, the import panel in place of the grid, and
    // the search and serial drop-downs.
    QWidget *search = w->findChild<QWidget *>(QStringLiteral("dxBarPopupMenuSearch"));
    QWidget *serial = w->findChild<QWidget *>(QStringLiteral("dxBarPopupMenuUartParam"));
    QAction *import = w->findChild<QAction *>(QStringLiteral("ActionImport"));
    QVERIFY(search && serial && import);
    auto snapshot = [&] {
        QMap<QString, QString> all = VisibleTexts(*w);
        import->trigger();
        QCoreApplication::processEvents();
        const QMap<QString, QString> importMode = VisibleTexts(*w);
        import->trigger();
        for (auto it = importMode.cbegin(); it != importMode.cend(); ++it)
            all.insert(QStringLiteral("import ") + it.key(), it.value());
        for (QWidget *popup : {search, serial}) {
            const QMap<QString, QString> texts = VisibleTexts(*popup);
            for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                all.insert(it.key(), it.value());
        }
        return all;
    };
    const QMap<QString, QString> english = snapshot();
    // The perform buttons, shown or in the tool bar's overflow (which ones fit
    // depends on the captions' widths).
    auto pfmTexts = [&w] {
        QMap<QString, QString> t;
        for (QToolButton *b : w->findChildren<QToolButton *>())
            if (b->objectName().startsWith(QLatin1String("btnPfm_")))
                t.insert(b->objectName(), b->text());
        return t;
    };
    const QMap<QString, QString> pfmEnglish = pfmTexts();

    w->LangSelectByLocale(2052);
    QCoreApplication::processEvents();
    const QMap<QString, QString> chinese = snapshot();
    const QMap<QString, QString> pfmChinese = pfmTexts();

    // Texts that are the same in every language: names, addresses, units,
    // the language names of the menu, what the modules report, and the
    // catalog's hints (the catalog holds them in one language).
    QSet<QString> neutral = {QStringLiteral("IP"), QStringLiteral("MAC"), QStringLiteral("AT+VER"),
                             QStringLiteral("..."), QStringLiteral("English"), LocaleDisplayName(2052)};
    // The import panel's row numbers and the delay's placeholder.
    for (int i = 0; i <= 24; ++i)
        neutral << QString::number(i);
    for (TDevice *d : devs)
        neutral << d->DsIp << d->DsMac << d->DsName << d->DsVer;
    const auto snap = f.db->Snapshot();
    // Command words and the AT text of a row (alone or over its hint), and
    // captions the catalog gives alike in both languages.
    for (const TrCatalogCatg &c : snap->Catgs()) {
        neutral << c.sHint;
        if (c.sCaption == c.sCaptionEn)
            neutral << c.sCaption;
    }
    for (const TrCatalogCmd &c : snap->Cmds()) {
        neutral << c.sWord << QStringLiteral("AT+") + c.sWord;
        for (const TrCatalogParam &p : c.Params) {
            neutral << p.sHint << QStringLiteral("AT+%1\n%2").arg(c.sWord, p.sHint);
            if (p.sCaption == p.sCaptionEn)
                neutral << p.sCaption << QStringLiteral("%1\n%2").arg(p.sCaption, p.sHint);
        }
    }
    QCOMPARE(pfmChinese.keys(), pfmEnglish.keys());
    QCOMPARE(pfmEnglish.size(), snap->Actions().size());
    for (const TrCatalogAction &a : snap->Actions()) {
        const QString name = QStringLiteral("btnPfm_") + a.sName;
        QCOMPARE(pfmEnglish.value(name), a.sCaptionEn);
        QCOMPARE(pfmChinese.value(name), a.sCaption);
    }

    for (const QString &k : chinese.keys())
        if (!english.contains(k))
            qWarning("only in Chinese: %s: %s", qPrintable(k), qPrintable(chinese.value(k)));
    for (const QString &k : english.keys())
        if (!chinese.contains(k))
            qWarning("only in English: %s: %s", qPrintable(k), qPrintable(english.value(k)));
    QCOMPARE(chinese.keys(), english.keys());
    QVERIFY2(english.size() > 60, qPrintable(QString::number(english.size())));
    // Each part of the walk was seen: the tool bar, the list's column
    // titles, the grid's rows, the import panel and both drop-downs.
    for (const char *part : {"dxBarLargeButtonSearch text", "cxListViewDevs column 2", "cxVerticalGridParams/1/0/0 caption",
                             "import frmMain/SplitterMain/cxGroupBoxImport/cxLabelHex text",
                             "whyNothingFoundButton text", "dxBarPopupMenuUartParam/QLabel"}) {
        bool seen = false;
        for (const QString &k : english.keys())
            seen = seen || k.contains(QLatin1String(part));
        QVERIFY2(seen, part);
    }
    QStringList same;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        if (neutral.contains(it.value()) || neutral.contains(it.value().trimmed()))
            continue;
        if (chinese.value(it.key()) == it.value())
            same << it.key() + QStringLiteral(": ") + it.value();
    }
    for (const QString &s : std::as_const(same))
        qWarning("still in English: %s", qPrintable(s));
    QVERIFY2(same.isEmpty(), qPrintable(QStringLiteral("%1 texts still in English").arg(same.size())));

    // And back: English again, text for text.
    w->LangSelect(-1);
    QCoreApplication::processEvents();
    QCOMPARE(snapshot(), english);

    // The picture in docs/: the window in Chinese, a module read after the switch.
    const QString shots = qEnvironmentVariable("MIRDO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        w->LangSelectByLocale(2052);
        w->resize(1280, 800);
        f.Read(*w, devs[0]);
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(shots + QStringLiteral("/main-window-chinese.png")));
    }
}

void TestGuiLanguage::handAddedLanguage()
{
    TLangFixture f;
    {
        QFile file(f.LangIni());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written by hand in Windows-1252, as Notepad would.
        file.write("[2052]\r\n_Translator=\"x\"\r\n\r\n[1036]\r\ncxGrid_Catg_Basic=\"Informations\"\r\n"
                   "cxGrid_Cmd_MID-name=\"Nom du module\"\r\nresCptActionSearch=\"Chercher\"\r\n"
                   "resCptcxGroupBoxDevs=\"Modules trouv\xE9s\"\r\n");
    }
    auto w = f.Make();
    QCOMPARE(MenuCaptions(*w).size(), 3);
    const QList<TDevice *> devs = f.AddModules(*w, 1);
    f.Read(*w, devs[0]);
    w->LangSelectByLocale(1036);
    QCOMPARE(IniSys().SystemLocale, 1036);
    QCOMPARE(w->findChild<QAction *>(QStringLiteral("ActionSearch"))->text(), QStringLiteral("Chercher"));
    QCOMPARE(w->findChild<QGroupBox *>(QStringLiteral("cxGroupBoxDevs"))->title(), QString::fromUtf8("Modules trouvés"));
    TParamGrid *grid = w->ParamGrid();
    QCOMPARE(grid->GridRowByName(QStringLiteral("cxGrid_Catg_Basic"))->sCaption, QStringLiteral("Informations"));
    TGridRow *mid = grid->GridRowByName(QStringLiteral("cxGrid_Cmd_MID"));
    QCOMPARE(mid->Cell(0)->sCaption, QStringLiteral("Nom du module"));
    // Not translated yet: the English caption, and the key is added.
    const auto snap = f.db->Snapshot();
    const TrCatalogCatg &net = snap->Catgs().at(snap->CatgIndex(QStringLiteral("Net")));
    QCOMPARE(grid->GridRowByName(QStringLiteral("cxGrid_Catg_Net"))->sCaption, net.sCaptionEn);
    const TrCatalogAction &act = snap->Actions().first();
    auto *pfm = w->findChild<QToolButton *>(QStringLiteral("btnPfm_") + act.sName);
    QVERIFY(pfm);
    QCOMPARE(pfm->text(), act.sCaptionEn);
    // The values the module gave stay shown: a change of language reads nothing.
    QCOMPARE(TParamGrid::GetsParamsByGridRow(mid), f.modules->Of(devs[0]).Values.value(QStringLiteral("MID")));

    // At exit the keys of this run are added to the file; what the
    // translator wrote stays, and Chinese is left as it was.
    w.reset();
    const TrLangFile file = LangFileParse(ReadAll(f.LangIni()));
    const int fr = file.IndexOf(1036);
    QVERIFY(fr >= 0);
    const TLangDict &d = file.Languages.at(fr).Dict;
    QString t;
    QVERIFY(d.LangLookup(QStringLiteral("cxGrid_Catg_Basic"), &t));
    QCOMPARE(t, QStringLiteral("Informations"));
    QVERIFY(d.LangLookup(QStringLiteral("cxGrid_Catg_Net"), &t));
    QCOMPARE(t, net.sCaptionEn);
    QVERIFY(d.LangLookup(QStringLiteral("cxGrid_Cmd_WANN-mode"), &t));
    QVERIFY(d.LangLookup(QStringLiteral("btnPfm_") + act.sName, &t));
    QCOMPARE(t, act.sCaptionEn);
    QVERIFY(d.LangLookup(QStringLiteral("resParity"), &t));
    QCOMPARE(t, QStringLiteral("Parity"));
    QVERIFY(d.LangLookup(QStringLiteral("_Translator"), &t));
    QCOMPARE(t, LocaleDisplayName(1036));
    QCOMPARE(file.Languages.at(file.IndexOf(2052)).Dict.Count(), 1);
}

void TestGuiLanguage::switchWhileReadQueued()
{
    TLangFixture f;
    auto w = f.Make();
    const QList<TDevice *> devs = f.AddModules(*w, 1);
    TDevice *d = devs[0];
    f.Read(*w, d);
    // A second read is queued and not yet sent.
    w->Workflows()->DevParamsQuery(d);
    QVERIFY(!d->Queue.IsEmpty());
    TParamGrid *grid = w->ParamGrid();
    const std::vector<TGridRow *> rows = grid->Rows();
    TGridRow *basic = grid->GridRowByName(QStringLiteral("cxGrid_Catg_Basic"));
    const QString english = basic->sCaption;
    TGridCell *cell = grid->GridRowByName(QStringLiteral("cxGrid_Cmd_MID"))->Cell(0);
    const QString cellEnglish = cell->sCaption;
    const TOdrParam *bound = cell->Param;

    w->LangSelectByLocale(2052);
    QCOMPARE(w->findChild<QAction *>(QStringLiteral("ActionSearch"))->text(), QString::fromUtf8("刷新设备列表"));
    // The grid is left as it was: same rows, same orders, same captions.
    QCOMPARE(grid->Rows(), rows);
    QCOMPARE(basic->sCaption, english);
    QCOMPARE(cell->sCaption, cellEnglish);
    QCOMPARE(cell->Param, bound);
    // The read goes on and ends normally.
    f.trx->tmrSendTimer();
    QVERIFY(d->Queue.IsEmpty());
    QCOMPARE(grid->Rows(), rows);
    // The next switch brings the captions.
    w->LangSelectByLocale(2052);
    const auto snap = f.db->Snapshot();
    QCOMPARE(basic->sCaption, snap->Catgs().at(snap->CatgIndex(QStringLiteral("Basic"))).sCaption);
    QVERIFY(cell->sCaption != cellEnglish);
    QCOMPARE(cell->Param, bound);
}

void TestGuiLanguage::otherWindowsFollow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("chineseTitle");
    QTest::newRow("upgrade") << QStringLiteral("upgrade") << QString::fromUtf8("固件升级");
    QTest::newRow("profiles") << QStringLiteral("profiles") << QString::fromUtf8("配置方案 \u2013 0 个模块");
}

void TestGuiLanguage::otherWindowsFollow()
{
    QFETCH(QString, window);
    QFETCH(QString, chineseTitle);
    TLangFixture f;
    auto w = f.Make();
    TUdpTrx trx;
    std::unique_ptr<QWidget> other;
    if (window == QLatin1String("upgrade"))
        other = std::make_unique<TFrmDevFwUp>(nullptr, std::make_shared<testsupport::TFakeSvr>());
    else
        other = std::make_unique<TFrmProfiles>(nullptr, trx, f.db->Snapshot(), QList<TDevice *>{}, nullptr);
    other->show();
    QVERIFY(other->isVisible());
    const QMap<QString, QString> english = VisibleTexts(*other);
    const QString englishTitle = other->windowTitle();
    w->LangSelectByLocale(2052);
    const QMap<QString, QString> chinese = VisibleTexts(*other);
    QCOMPARE(chinese.keys(), english.keys());
    QVERIFY(english.size() >= 10);
    // Language-neutral: marks, and the column titles MAC and IP.
    const QStringList neutral = {QStringLiteral("..."), QStringLiteral(">"), QStringLiteral("MAC"), QStringLiteral("IP")};
    QStringList same;
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        if (chinese.value(it.key()) == it.value() && !neutral.contains(it.value()))
            same << it.key() + QStringLiteral(": ") + it.value();
    QVERIFY2(same.isEmpty(), qPrintable(same.join(u'\n')));
    QCOMPARE(other->windowTitle(), chineseTitle);
    QVERIFY(englishTitle != other->windowTitle());
}

void TestGuiLanguage::cliCatalogLang()
{
    TLangFixture f;
    QFile ini(f.LangIni());
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[1031]\r\ncxGrid_Catg_Basic=\"Grunddaten\"\r\n");
    ini.close();
    auto run = [&](const QStringList &args, int *rc) {
        QProcess p;
        p.start(testsupport::Program(QStringLiteral("mirdo-cli")),
                QStringList{QStringLiteral("catalog"), QStringLiteral("--catalog"), f.dir.filePath("data.db")} + args);
        p.waitForFinished(20000);
        *rc = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const auto snap = f.db->Snapshot();
    const TrCatalogCatg &basic = snap->Catgs().at(snap->CatgIndex(QStringLiteral("Basic")));
    int rc = -1;
    const QString zh = run({QStringLiteral("--lang"), QStringLiteral("2052")}, &rc);
    QCOMPARE(rc, 0);
    QVERIFY2(zh.contains(QStringLiteral("Basic: ") + basic.sCaption + u'\n'), qPrintable(zh));
    QVERIFY(!zh.contains(QStringLiteral(": ") + basic.sCaptionEn + u'\n'));
    const QString en = run({QStringLiteral("--lang"), QStringLiteral("1033")}, &rc);
    QVERIFY2(en.contains(QStringLiteral("Basic: ") + basic.sCaptionEn + u'\n'), qPrintable(en));
    const QString de = run({QStringLiteral("--lang"), QStringLiteral("1031"), QStringLiteral("--language-ini"), f.LangIni()}, &rc);
    QCOMPARE(rc, 0);
    QVERIFY2(de.contains(QStringLiteral("Basic: Grunddaten\n")), qPrintable(de));
    // Untranslated: English; and the file is only read.
    const TrCatalogCatg &net = snap->Catgs().at(snap->CatgIndex(QStringLiteral("Net")));
    QVERIFY(de.contains(QStringLiteral("Net: ") + net.sCaptionEn + u'\n'));
    QCOMPARE(ReadAll(f.LangIni()), QByteArray("[1031]\r\ncxGrid_Catg_Basic=\"Grunddaten\"\r\n"));
    run({QStringLiteral("--lang"), QStringLiteral("zh")}, &rc);
    QCOMPARE(rc, 2);
}

QTEST_MAIN(TestGuiLanguage)
#include "test_gui_language.moc"
