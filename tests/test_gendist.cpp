// The man pages and the bash completion are made from the programs' --help
// texts: reading a help text back (Qt's and hand-written ones), roff escaping,
// a page that groff renders without a warning, and a completion script that
// bash runs.
#include "completion.h"
#include "helpdoc.h"
#include "manpage.h"

#include <QtTest>
#include <QCommandLineParser>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// A verb's help as QCommandLineParser writes it.
QString QtVerbHelp()
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Serves FILE to every read request. Stops on a signal."));
    p.addHelpOption();
    p.addOption({QStringLiteral("port"), QStringLiteral("UDP port to listen on, a long text that the parser wraps onto "
                                                        "a second line because it does not fit beside the option."),
                 QStringLiteral("N")});
    p.addOption({{QStringLiteral("o"), QStringLiteral("log")}, QStringLiteral("Log file."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("json"), QStringLiteral("Print JSON.")});
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The file to serve."));
    QString help = p.helpText();
    // Replaces the test binary's name after "Usage: " with "tool serve"; the start is 7, and the
    // length (position of " [options]" minus 7) equals the name's length only while "Usage: " sits
    // at index 0, so "Usage: NAME [options] FILE" becomes "Usage: tool serve [options] FILE".
    help.replace(help.indexOf(QLatin1String("Usage: ")) + 7, help.indexOf(QLatin1String(" [options]")) - 7,
                 QStringLiteral("tool serve"));
    return help;
}

// A hand-written help in the same shape, as some verbs print.
const char *kHandHelp =
    "Usage: tool catalog [--catalog FILE] [--json]\n"
    "       tool catalog --check FILE [--json]\n\n"
    "Shows a catalog. Without --catalog the program's own\n"
    "catalog is read.\n\n"
    "  tool catalog --json | jq .\n"
    "  tool catalog --check my.db\n\n"
    "Exit status: 0 fine, 1 errors.\n";

// The program-level help: a Verbs list and an Options list in entry form, and an "Exit status"
// line that the man page is expected to move into its own EXIT STATUS section.
const char *kProgramHelp =
    "Usage: tool VERB [OPTIONS]\n\n"
    "Does things to modules from scripts. Each verb has its own --help.\n\nVerbs:\n"
    "  catalog      show or check a catalog\n"
    "  serve        serve a file\n\n"
    "Options:\n  --help      this text\n  --version   the program version\n\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

// Feeds input on standard input and closes the write channel so the program sees end of input;
// waits at most 20 s, and on a timeout returns a marker string instead of output, leaving err
// untouched.
QString Run(const QString &program, const QStringList &args, const QByteArray &input, QString *err = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000))
        return QStringLiteral("(did not finish)");
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows that the slot
// of the same name without it runs once per row.
class TestGenDist : public QObject {
    Q_OBJECT
private slots:
    void qtHelpText();
    void handWrittenHelp();
    void roffEscape_data();
    void roffEscape();
    void manPageSections();
    void manPageRendersCleanly();
    void completionRuns_data();
    void completionRuns();
};

void TestGenDist::qtHelpText()
{
    const TrHelpDoc doc = ParseHelpText(QtVerbHelp());
    QCOMPARE(doc.Usage, QStringList{"tool serve [options] FILE"});
    QCOMPARE(doc.Summary(), QStringLiteral("Serves FILE to every read request"));
    const QList<TrHelpEntry> opts = doc.ListEntries(QStringLiteral("Options"));
    QCOMPARE(opts.size(), 5); // -?/-h/--help, --help-all, --port, -o/--log, --json
    const auto port = std::find_if(opts.begin(), opts.end(), [](const TrHelpEntry &e) { return e.sTerm == "--port <N>"; });
    QVERIFY(port != opts.end());
    // The wrapped text is one entry, not a second option.
    QVERIFY2(port->sText.endsWith("beside the option."), qPrintable(port->sText));
    // The one positional argument, FILE, lands in its own Arguments list.
    QCOMPARE(doc.ListEntries(QStringLiteral("Arguments")).size(), 1);

    QMap<QString, QString> found;
    // The entry "-o, --log <FILE>" yields one option per name, so both -o and --log map to FILE
    // below.
    for (const TrHelpOption &o : HelpOptions(doc))
        found.insert(o.sName, o.sValue);
    QCOMPARE(found.value("--port"), QStringLiteral("N"));
    QCOMPARE(found.value("-o"), QStringLiteral("FILE"));
    QCOMPARE(found.value("--log"), QStringLiteral("FILE"));
    QVERIFY(found.contains("--json") && found.value("--json").isEmpty());
    QVERIFY(found.contains("--help"));
    QCOMPARE(HelpPositionals(doc, 2), QStringList{"FILE"});
}

void TestGenDist::handWrittenHelp()
{
    const TrHelpDoc doc = ParseHelpText(QString::fromLatin1(kHandHelp));
    QCOMPARE(doc.Usage, (QStringList{"tool catalog [--catalog FILE] [--json]", "tool catalog --check FILE [--json]"}));
    QCOMPARE(doc.Summary(), QStringLiteral("Shows a catalog"));
    // The indented example lines form block 1, kept preformatted rather than joined into a
    // paragraph.
    QCOMPARE(doc.Blocks.size(), 3);
    QCOMPARE(doc.Blocks.at(1).Kind, TrHelpBlock::hbPreformatted);

    QMap<QString, QString> found;
    for (const TrHelpOption &o : HelpOptions(doc))
        found.insert(o.sName, o.sValue);
    // QMap keys come back sorted, and --json, which appears in both usage forms, collapses to one
    // key.
    QCOMPARE(found.keys(), (QStringList{"--catalog", "--check", "--json"}));
    QCOMPARE(found.value("--catalog"), QStringLiteral("FILE"));
    QCOMPARE(found.value("--check"), QStringLiteral("FILE"));
    // The FILE after --check is its value, not an argument of the verb.
    QVERIFY(HelpPositionals(doc, 2).isEmpty());

    const TrHelpDoc program = ParseHelpText(QString::fromLatin1(kProgramHelp));
    const QList<TrHelpEntry> verbs = program.ListEntries(QStringLiteral("Verbs"));
    QCOMPARE(verbs.size(), 2);
    QCOMPARE(verbs.at(1).sTerm, QStringLiteral("serve"));
    QCOMPARE(verbs.at(1).sText, QStringLiteral("serve a file"));
}

void TestGenDist::roffEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    // Only a hyphen that starts a word becomes \-; a hyphen inside a word stays as it is, and a
    // backslash becomes \e.
    QTest::newRow("option") << "--catalog FILE" << "\\-\\-catalog FILE";
    QTest::newRow("word with a hyphen") << "read-only, mirdo-cli" << "read-only, mirdo-cli";
    QTest::newRow("negative number") << "-1 means the system's" << "\\-1 means the system's";
    QTest::newRow("dash between words") << "a - b" << "a \\- b";
    QTest::newRow("in brackets") << "[-o FILE]" << "[\\-o FILE]";
    QTest::newRow("backslash") << "C:\\data" << "C:\\edata";
    // A leading dot or quote is prefixed with \& so roff prints the line instead of reading it as
    // a request; a dot later in the line is left alone.
    QTest::newRow("leading dot") << ".hidden file" << "\\&.hidden file";
    QTest::newRow("leading quote") << "'quoted'" << "\\&'quoted'";
    QTest::newRow("dot inside") << "a.b ." << "a.b .";
}

void TestGenDist::roffEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(RoffLine(text), line);
}

void TestGenDist::manPageSections()
{
    TrManPageInfo info;
    info.sName = QStringLiteral("tool");
    info.sVersion = QStringLiteral("tool 1.2.3");
    info.sHelp = QString::fromLatin1(kProgramHelp);
    info.Verbs = {{QStringLiteral("catalog"), QString::fromLatin1(kHandHelp)}, {QStringLiteral("serve"), QtVerbHelp()}};
    info.SeeAlso = {QStringLiteral("other"), QStringLiteral("third")};
    const QString page = RenderManPage(info);

    // The .TH line carries the upper-cased name, section 1, an empty date field, the version and
    // the manual title.
    QVERIFY(page.contains(".TH \"TOOL\" \"1\" \"\" \"tool 1.2.3\" \"User Commands\"\n"));
    // The NAME line takes the description only up to its first period.
    QVERIFY(page.contains(".SH NAME\ntool \\- Does things to modules from scripts\n"));
    QVERIFY(page.contains(".SH SYNOPSIS\n.nf\n\\fBtool\\fR VERB [OPTIONS]\n.fi\n"));
    QVERIFY(page.contains(".SH VERBS\n.TP\n\\fBcatalog\\fR\nshow or check a catalog\n"));
    // Each verb in full, with both usage forms and its option list.
    QVERIFY(page.contains(".SS \"tool catalog\"\n.nf\n\\fBtool catalog\\fR [\\-\\-catalog FILE] [\\-\\-json]\n"
                          "\\fBtool catalog\\fR \\-\\-check FILE [\\-\\-json]\n.fi\n"));
    QVERIFY(page.contains(".SS \"tool serve\"\n"));
    QVERIFY(page.contains(".TP\n\\fB\\-\\-port\\fR \\fIN\\fR\n"));
    QVERIFY(page.contains(".TP\n\\fB\\-o, \\-\\-log\\fR \\fIFILE\\fR\n"));
    QVERIFY(page.contains(".SH OPTIONS\n.TP\n\\fB\\-\\-help\\fR\nthis text\n"));
    QVERIFY(page.contains(".SH \"EXIT STATUS\"\n.PP\n0 success, 1 failure, 2 usage error.\n"));
    QVERIFY(page.contains(".SH \"SEE ALSO\"\n.BR other (1),\n.BR third (1)\n"));
    // The program's own exit status is not repeated in the description.
    QCOMPARE(page.count("Exit status"), 1); // only the verb's, inside its section
    // The verbs come in the order the program lists them.
    QVERIFY(page.indexOf(".SS \"tool catalog\"") < page.indexOf(".SS \"tool serve\""));
}

void TestGenDist::manPageRendersCleanly()
{
    // Without groff the render check cannot run, so the test is skipped rather than failed.
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        QSKIP("groff is not installed (scripts/deps.sh installs man-db, which brings it)");
    TrManPageInfo info;
    info.sName = QStringLiteral("tool");
    info.sVersion = QStringLiteral("tool 1.2.3");
    info.sHelp = QString::fromLatin1(kProgramHelp);
    info.Verbs = {{QStringLiteral("catalog"), QString::fromLatin1(kHandHelp)}, {QStringLiteral("serve"), QtVerbHelp()}};
    QString err;
    // -ww turns on every groff warning, so any warning reaches stderr and fails the next check; -t
    // runs the page through tbl first.
    const QString text = Run(groff, {"-man", "-Tutf8", "-ww", "-t"}, RenderManPage(info).toUtf8(), &err);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(text.contains("tool - Does things to modules from scripts"));
    QVERIFY(text.contains("--catalog"));
    // Roff requests in a help text come out as text, not as requests.
    info.sHelp.replace(QStringLiteral("Does things"), QStringLiteral(".ce 3\nDoes things"));
    const QString dotted = Run(groff, {"-man", "-Tascii", "-ww"}, RenderManPage(info).toUtf8(), &err);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(dotted.contains(".ce 3"));
}

void TestGenDist::completionRuns_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("expected");
    // Each row's words are COMP_WORDS, and the last word is the one being completed, here an empty
    // word after the program name.
    QTest::newRow("verbs and program options") << QStringList{"tool", ""}
                                               << QStringList{"catalog", "serve", "--help", "--version"};
    QTest::newRow("a verb's start") << QStringList{"tool", "se"} << QStringList{"serve"};
    QTest::newRow("a verb's options") << QStringList{"tool", "catalog", "--c"} << QStringList{"--catalog", "--check"};
    // --catalog takes FILE, so the names in the working directory are offered; of "tool" and
    // "fw.bin" only fw.bin starts with "fw".
    QTest::newRow("a file after a file option") << QStringList{"tool", "catalog", "--catalog", "fw"}
                                                << QStringList{"fw.bin"};
    // --port takes N, which is not a file, so nothing is offered.
    QTest::newRow("nothing after a value option") << QStringList{"tool", "serve", "--port", ""} << QStringList{};
    // serve's positional FILE makes file names the candidates once its options are given.
    QTest::newRow("a file as the verb's argument") << QStringList{"tool", "serve", "--json", "f"}
                                                   << QStringList{"fw.bin"};
    // catalog names no positional argument, so after --json the verb's options are offered again,
    // --help among them even though the hand-written text never lists it.
    QTest::newRow("options where the verb takes no files") << QStringList{"tool", "catalog", "--json", ""}
                                                          << QStringList{"--catalog", "--check", "--help", "--json"};
    QTest::newRow("an unknown verb") << QStringList{"tool", "nosuch", ""} << QStringList{};
}

void TestGenDist::completionRuns()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    // The directory and everything written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    QFile script(dir.filePath("tool"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The verbs are given in the order the program lists them.
    const QList<TrCompletionVerb> verbs{CompletionVerbFromHelp("catalog", kHandHelp), CompletionVerbFromHelp("serve", QtVerbHelp())};
    // The program-level options (--help, --version) come from the program's own help text.
    script.write(RenderBashCompletion("tool", HelpOptions(ParseHelpText(kProgramHelp)), verbs).toUtf8());
    script.close();
    // An empty fw.bin gives file completion something to match besides the script.
    QFile fw(dir.filePath("fw.bin"));
    QVERIFY(fw.open(QIODevice::WriteOnly));
    fw.close();

    QProcess bash;
    bash.setWorkingDirectory(dir.path());
    // "_" becomes $0, so the row's words are $1 onward; the script sources the completion, sets
    // COMP_WORDS from them, sets COMP_CWORD to the last index (2 words give 1), calls _tool and
    // prints COMPREPLY one per line.
    QStringList args{"-c", ". ./tool; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tool; printf '%s\\n' \"${COMPREPLY[@]}\"", "_"};
    bash.start("bash", args + words);
    QVERIFY(bash.waitForFinished(20000));
    // Any bash error, such as a syntax error in the rendered script, fails the row.
    QCOMPARE(QString::fromUtf8(bash.readAllStandardError()), QString());
    // SkipEmptyParts turns an empty COMPREPLY into an empty list; both lists are sorted because
    // the completion's order is not checked.
    QStringList got = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

// Only a core application is created: the checks run processes and compare text, with no widgets.
QTEST_GUILESS_MAIN(TestGenDist)
#include "test_gendist.moc"
