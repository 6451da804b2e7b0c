/*
 * Turns a program's --help text and each verb's --help text into a bash completion script.
 * CompletionVerbFromHelp parses one verb's help with ParseHelpText and collects two things: the
 * verb's options, and whether its positional arguments name files. RenderBashCompletion then
 * writes one shell function. Its first-level words are the verbs and the global long options, and
 * it has one case arm per verb holding that verb's option lists. Options are sorted into
 * file-valued, other-valued and flags, and that sorting decides what the function offers after
 * each word.
 */
#include "completion.h"

#include <algorithm>

namespace {

// Joins the words with blanks inside one pair of single quotes; removing any apostrophe first
// keeps the quote from closing early, e.g. {"--a","--b"} gives '--a --b'.
QString Words(const QStringList &words)
{
    QString s = words.join(QLatin1Char(' '));
    s.replace(QLatin1Char('\''), QString()); // option names never hold one; keep the quoting sound
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

// Prefixes an underscore and replaces each character that is not a letter or digit with '_', so
// "my-tool" becomes "_my_tool", a name bash accepts for a function.
QString FunctionName(const QString &program)
{
    QString name = QStringLiteral("_") + program;
    for (QChar &c : name)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    return name;
}

} // namespace

// Matches a substring after upper-casing, so "FILE", "Files", "OUTDIR" and "path" all count, while
// "NAME" or "MS" do not.
bool NamesAFile(const QString &AsValueName)
{
    const QString v = AsValueName.toUpper();
    return v.contains(QLatin1String("FILE")) || v.contains(QLatin1String("PATH")) || v.contains(QLatin1String("DIR"));
}

TrCompletionVerb CompletionVerbFromHelp(const QString &AsVerb, const QString &AsHelp)
{
    const TrHelpDoc doc = ParseHelpText(AsHelp);
    TrCompletionVerb v;
    v.sName = AsVerb;
    v.Options = HelpOptions(doc);
    // Every verb answers --help, whether its text says so or not.
    if (std::none_of(v.Options.begin(), v.Options.end(), [](const TrHelpOption &o) { return o.sName == QLatin1String("--help"); }))
        v.Options << TrHelpOption{QStringLiteral("--help"), {}};
    // Two words, the program and the verb, are skipped in each usage form; one positional named
    // like a file is enough to set bFileArgs.
    for (const QString &arg : HelpPositionals(doc, 2))
        v.bFileArgs = v.bFileArgs || NamesAFile(arg);
    return v;
}

QString RenderBashCompletion(const QString &AsProgram, const QList<TrHelpOption> &AGlobal,
                             const QList<TrCompletionVerb> &AVerbs)
{
    QStringList first;
    for (const TrCompletionVerb &v : AVerbs)
        first << v.sName;
    // Only long global options join the first-level words; short ones such as -h are left out.
    for (const TrHelpOption &o : AGlobal)
        if (o.sName.startsWith(QLatin1String("--")))
            first << o.sName;

    QString cases;
    for (const TrCompletionVerb &v : AVerbs) {
        QStringList opts, fileOpts, valueOpts;
        for (const TrHelpOption &o : v.Options) {
            opts << o.sName;
            // An option without a value name is a flag: it goes into opts only, so the word after
            // it is completed normally.
            if (o.sValue.isEmpty())
                continue;
            (NamesAFile(o.sValue) ? fileOpts : valueOpts) << o.sName;
        }
        // Each arm sets the locals declared in the function body to the verb's quoted lists and a
        // 0/1 file-argument flag; the arms are spliced in ahead of the catch-all arm.
        cases += QStringLiteral("        %1)\n            opts=%2\n            fileopts=%3\n            valueopts=%4\n"
                                "            fileargs=%5\n            ;;\n")
                     .arg(v.sName, Words(opts), Words(fileOpts), Words(valueOpts),
                          v.bFileArgs ? QStringLiteral("1") : QStringLiteral("0"));
    }

    const QString fn = FunctionName(AsProgram);
    QString s;
    s += QStringLiteral("# bash completion for %1: its verbs and each verb's options.\n"
                        "# Made from %1 --help and each verb's --help when the program is built.\n\n")
             .arg(AsProgram);
    s += fn + QStringLiteral("()\n{\n");
    // The first word after the program that does not start with '-' is taken as the verb; until
    // one is typed, only verbs and global long options are offered.
    s += QStringLiteral(
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    local verb='' i opts='' fileopts='' valueopts='' fileargs=0\n"
        "    COMPREPLY=()\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        case ${COMP_WORDS[i]} in\n"
        "            -*) ;;\n"
        "            *) verb=${COMP_WORDS[i]}; break ;;\n"
        "        esac\n"
        "    done\n"
        "    if [[ -z $verb ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W %1 -- \"$cur\")\n"
        "        return 0\n"
        "    fi\n"
        "    case $verb in\n")
             .arg(Words(first));
    s += cases;
    // After the verb, a word following a file option completes file names. A word following
    // another value option gets no suggestions. A word starting with '-', or any word of a verb
    // without file arguments, gets that verb's options; all other words get file names.
    s += QStringLiteral(
        "        *) return 0 ;;\n"
        "    esac\n"
        "    if [[ \" $fileopts \" == *\" $prev \"* ]]; then\n"
        "        compopt -o filenames 2>/dev/null\n"
        "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "        return 0\n"
        "    fi\n"
        "    if [[ \" $valueopts \" == *\" $prev \"* ]]; then\n"
        "        return 0\n"
        "    fi\n"
        "    if [[ $cur == -* || $fileargs == 0 ]]; then\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"$opts\" -- \"$cur\")\n"
        "        return 0\n"
        "    fi\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "}\n");
    // Registers the function for the installed name, the same name fn was derived from.
    s += QStringLiteral("complete -F %1 %2\n").arg(fn, AsProgram);
    return s;
}
