// mirdo-gendist: the files an installed program carries beside itself, made
// at build time from the programs themselves, so they never drift from them:
//   man        the man page, from --help (and each verb's --help)
//   completion bash completion, from the same texts
//   png        an icon size rendered from the SVG artwork

#include "completion.h"
#include "helpdoc.h"
#include "manpage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSaveFile>
#include <cstdio>

namespace {

// Prints the message on stderr under the tool's name and exits with status 1, so the caller sees a
// non-zero status on any failure.
[[noreturn]] void Fail(const QString &msg)
{
    std::fprintf(stderr, "mirdo-gendist: %s\n", qPrintable(msg));
    std::exit(1);
}

QString RunForText(const QString &program, const QStringList &args)
{
    QProcess p;
    // The child's stderr is passed straight through, so only its stdout is read as the text.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // Waits up to 60 seconds; a timeout, a crash or a non-zero exit ends the tool, and output that
    // is blank after trimming is refused as well.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        Fail(QStringLiteral("%1 %2 did not answer (exit %3)").arg(program, args.join(QLatin1Char(' ')), QString::number(p.exitCode())));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    if (text.trimmed().isEmpty())
        Fail(QStringLiteral("%1 %2 printed nothing").arg(program, args.join(QLatin1Char(' '))));
    return text;
}

void Write(const QString &file, const QByteArray &data)
{
    QSaveFile f(file);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit())
        Fail(QStringLiteral("cannot write %1: %2").arg(file, f.errorString()));
}

// Qt's usage line names the program as it was started (the build tree's
// path); the page names it as installed.
QString AsInstalled(QString help, const QString &name)
{
    // Replaces the word after "Usage: ", up to a blank or line end, with the installed name:
    // "Usage: ./out/prog [options]" becomes "Usage: NAME [options]". Other text is returned as is.
    if (help.startsWith(QLatin1String("Usage: "))) {
        qsizetype end = 7;
        while (end < help.size() && help.at(end) != QLatin1Char(' ') && help.at(end) != QLatin1Char('\n'))
            ++end;
        if (end > 7)
            help.replace(7, end - 7, name);
    }
    return help;
}

// The verbs the program lists, each with its --help.
QList<QPair<QString, QString>> VerbHelps(const QString &program, const TrHelpDoc &doc)
{
    QList<QPair<QString, QString>> verbs;
    const QList<TrHelpEntry> entries = doc.ListEntries(QStringLiteral("Verbs"));
    // A help without a "Verbs" list fails here rather than yielding output with no verbs.
    if (entries.isEmpty())
        Fail(QStringLiteral("%1 --help lists no verbs").arg(program));
    for (const TrHelpEntry &e : entries) {
        // Each term must be one word with summary text; a term with a blank or without text ends
        // the tool.
        if (e.sTerm.contains(QLatin1Char(' ')) || e.sText.isEmpty())
            Fail(QStringLiteral("%1 --help: '%2' is not a verb and its one-line summary").arg(program, e.sTerm));
        // Runs "program verb --help" once per verb, keeping the list's order.
        verbs << qMakePair(e.sTerm, RunForText(program, {e.sTerm, QStringLiteral("--help")}));
    }
    return verbs;
}

int MakeMan(const QCommandLineParser &p)
{
    const QString program = p.value(QStringLiteral("program"));
    TrManPageInfo info;
    info.sName = p.value(QStringLiteral("name"));
    info.sVersion = RunForText(program, {QStringLiteral("--version")}).trimmed();
    // The usage line is rewritten before parsing, so the synopsis shows the installed name instead
    // of the path the program was run from.
    info.sHelp = AsInstalled(RunForText(program, {QStringLiteral("--help")}), info.sName);
    // Verb helps are fetched only with --verbs; without it the page has no per-verb subsections.
    if (p.isSet(QStringLiteral("verbs")))
        info.Verbs = VerbHelps(program, ParseHelpText(info.sHelp));
    // Empty items from doubled or trailing commas are dropped.
    info.SeeAlso = p.value(QStringLiteral("see-also")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    Write(p.value(QStringLiteral("out")), RenderManPage(info).toUtf8());
    return 0;
}

int MakeCompletion(const QCommandLineParser &p)
{
    const QString program = p.value(QStringLiteral("program"));
    // Completion always reads the verbs, whether or not --verbs is given, so a program without a
    // "Verbs" list fails here.
    const TrHelpDoc doc = ParseHelpText(RunForText(program, {QStringLiteral("--help")}));
    QList<TrCompletionVerb> verbs;
    for (const auto &verb : VerbHelps(program, doc))
        verbs << CompletionVerbFromHelp(verb.first, verb.second);
    Write(p.value(QStringLiteral("out")),
          RenderBashCompletion(p.value(QStringLiteral("name")), HelpOptions(doc), verbs).toUtf8());
    return 0;
}

int MakePng(const QCommandLineParser &p)
{
    bool ok = false;
    const int size = p.value(QStringLiteral("size")).toInt(&ok);
    // Non-numbers and sizes outside 16 to 1024 are refused before the SVG is read.
    if (!ok || size < 16 || size > 1024)
        Fail(QStringLiteral("--size must be 16 to 1024"));
    QImageReader reader(p.value(QStringLiteral("svg")));
    // The scaled size is set before read, so the image comes out size by size pixels.
    reader.setScaledSize(QSize(size, size));
    const QImage image = reader.read();
    if (image.isNull())
        Fail(QStringLiteral("cannot render %1: %2").arg(p.value(QStringLiteral("svg")), reader.errorString()));
    if (!image.save(p.value(QStringLiteral("out")), "PNG"))
        Fail(QStringLiteral("cannot write %1").arg(p.value(QStringLiteral("out"))));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The icon is drawn into an image by Qt's SVG image plug-in; that needs no
    // window system, so the tool runs the same way in any build.
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Makes the man pages, the shell completion and the icon sizes of the programs."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("what"), QStringLiteral("man, completion or png"));
    p.addOption({QStringLiteral("program"), QStringLiteral("The program to ask."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("name"), QStringLiteral("Its name as installed."), QStringLiteral("NAME")});
    p.addOption({QStringLiteral("verbs"), QStringLiteral("The program has verbs, each with its own --help.")});
    p.addOption({QStringLiteral("see-also"), QStringLiteral("Other pages, comma-separated."), QStringLiteral("LIST")});
    p.addOption({QStringLiteral("svg"), QStringLiteral("The artwork."), QStringLiteral("FILE")});
    p.addOption({QStringLiteral("size"), QStringLiteral("Width and height in pixels."), QStringLiteral("N")});
    p.addOption({QStringLiteral("out"), QStringLiteral("The file to write."), QStringLiteral("FILE")});
    p.process(app);
    const QStringList what = p.positionalArguments();
    // Every kind needs exactly one positional word and --out.
    if (what.size() != 1 || !p.isSet(QStringLiteral("out")))
        Fail(QStringLiteral("give one of man, completion, png and --out FILE"));
    // Each kind runs only when its own options are set; a known kind missing them, or an unknown
    // word, reaches the final Fail.
    if (what.first() == QLatin1String("man") && p.isSet(QStringLiteral("program")) && p.isSet(QStringLiteral("name")))
        return MakeMan(p);
    if (what.first() == QLatin1String("completion") && p.isSet(QStringLiteral("program")) && p.isSet(QStringLiteral("name")))
        return MakeCompletion(p);
    if (what.first() == QLatin1String("png") && p.isSet(QStringLiteral("svg")) && p.isSet(QStringLiteral("size")))
        return MakePng(p);
    Fail(QStringLiteral("'%1' needs other options (see --help)").arg(what.first()));
}
