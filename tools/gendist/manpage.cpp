/*
 * Renders a roff man page from a program's --help text and its verbs' --help texts. RenderManPage
 * parses the main help and writes NAME from the first sentence, SYNOPSIS from the usage forms, and
 * DESCRIPTION from paragraphs and preformatted blocks. It then writes one section per list, with a
 * subsection per verb after the Verbs list, and finally EXIT STATUS and SEE ALSO. Help text goes
 * through RoffEscape, and whole text lines through RoffLine, so backslashes, dashes and leading
 * dots print as text.
 */
#include "manpage.h"

#include "helpdoc.h"

#include <QRegularExpression>
#include <climits>

namespace {

// "--catalog <FILE>" -> bold option names, the value in italics.
QString TermRoff(const QString &term)
{
    // Splits the term at each <value>: text between values is trimmed and set in bold, each value
    // name in italics, and the pieces are joined by blanks, e.g. "--catalog <FILE>" gives
    // \fB\-\-catalog\fR \fIFILE\fR. Blank pieces are dropped.
    QStringList parts;
    auto bold = [&parts](const QString &text) {
        if (!text.trimmed().isEmpty())
            parts << QStringLiteral("\\fB") + RoffEscape(text.trimmed()) + QStringLiteral("\\fR");
    };
    static const QRegularExpression value(QStringLiteral("<([^>]+)>"));
    qsizetype at = 0;
    auto it = value.globalMatch(term);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        bold(term.mid(at, m.capturedStart() - at));
        parts << QStringLiteral("\\fI") + RoffEscape(m.captured(1)) + QStringLiteral("\\fR");
        at = m.capturedEnd();
    }
    bold(term.mid(at));
    return parts.join(QLatin1Char(' '));
}

// A usage form with its first words (program, verb) in bold.
QString UsageRoff(const QString &form, int boldWords)
{
    // Splitting on blanks collapses runs of blanks; the first boldWords words are bold, 1 for the
    // program in SYNOPSIS and 2 for program and verb in a verb section.
    QStringList words = form.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString bold = words.mid(0, boldWords).join(QLatin1Char(' '));
    const QString rest = words.mid(boldWords).join(QLatin1Char(' '));
    QString line = QStringLiteral("\\fB") + RoffEscape(bold) + QStringLiteral("\\fR");
    if (!rest.isEmpty())
        line += QLatin1Char(' ') + RoffEscape(rest);
    return line;
}

void Paragraph(QString &out, const QStringList &lines)
{
    out += QStringLiteral(".PP\n");
    for (const QString &l : lines)
        out += RoffLine(l.trimmed()) + QLatin1Char('\n');
}

void Preformatted(QString &out, const QStringList &lines)
{
    // The smallest leading-space count over all lines is removed from each, keeping relative
    // indentation; .nf stops filling and .RS 4 indents the block.
    int common = INT_MAX;
    for (const QString &l : lines) {
        int n = 0;
        while (n < l.size() && l.at(n) == QLatin1Char(' '))
            ++n;
        common = qMin(common, n);
    }
    out += QStringLiteral(".PP\n.RS 4\n.nf\n");
    for (const QString &l : lines)
        out += RoffLine(l.mid(common)) + QLatin1Char('\n');
    out += QStringLiteral(".fi\n.RE\n");
}

void Entries(QString &out, const QList<TrHelpEntry> &entries)
{
    for (const TrHelpEntry &e : entries) {
        out += QStringLiteral(".TP\n") + TermRoff(e.sTerm) + QLatin1Char('\n');
        // An entry without text still gets a body line, \&, which prints nothing.
        out += e.sText.isEmpty() ? QStringLiteral("\\&\n") : RoffLine(e.sText) + QLatin1Char('\n');
    }
}

bool IsExitStatus(const TrHelpBlock &b)
{
    // Only paragraphs whose first line starts with "Exit status:" count; such blocks leave
    // DESCRIPTION and go to EXIT STATUS instead.
    return b.Kind == TrHelpBlock::hbParagraph && b.Lines.first().startsWith(QLatin1String("Exit status:"));
}

// One verb: its usage forms, its text and its lists, under its own heading.
void VerbSection(QString &out, const QString &program, const QString &verb, const QString &help)
{
    const TrHelpDoc doc = ParseHelpText(help);
    // The heading is quoted so the blank between program and verb stays inside one argument.
    out += QStringLiteral(".SS \"") + RoffEscape(program + QLatin1Char(' ') + verb) + QStringLiteral("\"\n");
    if (!doc.Usage.isEmpty()) {
        out += QStringLiteral(".nf\n");
        for (const QString &form : doc.Usage)
            out += UsageRoff(form, 2) + QLatin1Char('\n');
        out += QStringLiteral(".fi\n");
    }
    for (const TrHelpBlock &b : doc.Blocks) {
        switch (b.Kind) {
        case TrHelpBlock::hbParagraph:
            Paragraph(out, b.Lines);
            break;
        case TrHelpBlock::hbPreformatted:
            Preformatted(out, b.Lines);
            break;
        case TrHelpBlock::hbList:
            // Lists inside a verb get an italic label rather than .SH, which would end the Verbs
            // section.
            out += QStringLiteral(".PP\n\\fI") + RoffEscape(b.List.sHeading) + QStringLiteral(":\\fR\n");
            Entries(out, b.List.Entries);
            break;
        }
    }
}

} // namespace

QString RoffEscape(const QString &AsText)
{
    QString out;
    out.reserve(AsText.size() + 8);
    for (qsizetype i = 0; i < AsText.size(); ++i) {
        const QChar c = AsText.at(i);
        // A backslash becomes \e. A dash right after a letter or digit stays a hyphen, as in
        // "read-only"; any other dash becomes \-, so "--x" gives "\-\-x".
        if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\e");
        } else if (c == QLatin1Char('-')) {
            const bool inWord = i > 0 && AsText.at(i - 1).isLetterOrNumber();
            out += inWord ? QStringLiteral("-") : QStringLiteral("\\-");
        } else {
            out += c;
        }
    }
    return out;
}

QString RoffLine(const QString &AsText)
{
    const QString line = RoffEscape(AsText);
    // A line starting with '.' or '\'' would be read as a request; a leading \& makes it text.
    if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
        return QStringLiteral("\\&") + line;
    return line;
}

QString RenderManPage(const TrManPageInfo &AInfo)
{
    const TrHelpDoc doc = ParseHelpText(AInfo.sHelp);
    QString out;
    out += QStringLiteral(".\\\" Made from the program's --help text when the program is built.\n");
    out += QStringLiteral(".TH \"%1\" \"1\" \"\" \"%2\" \"User Commands\"\n")
               .arg(RoffEscape(AInfo.sName.toUpper()), RoffEscape(AInfo.sVersion));
    // The line reads "name \- summary"; with no paragraph, the summary is empty and only the name
    // and dash remain.
    out += QStringLiteral(".SH NAME\n") + RoffEscape(AInfo.sName) + QStringLiteral(" \\- ") + RoffEscape(doc.Summary())
           + QLatin1Char('\n');

    out += QStringLiteral(".SH SYNOPSIS\n.nf\n");
    for (const QString &form : doc.Usage)
        out += UsageRoff(form, 1) + QLatin1Char('\n');
    out += QStringLiteral(".fi\n");

    out += QStringLiteral(".SH DESCRIPTION\n");
    // Exit status paragraphs are kept as pointers into doc, which lives until the end of this
    // function, and are written after the list sections.
    QList<const TrHelpBlock *> exitStatus;
    for (const TrHelpBlock &b : doc.Blocks) {
        if (IsExitStatus(b))
            exitStatus << &b;
        else if (b.Kind == TrHelpBlock::hbParagraph)
            Paragraph(out, b.Lines);
        else if (b.Kind == TrHelpBlock::hbPreformatted)
            Preformatted(out, b.Lines);
    }
    // Lists follow all description text, each as its own section in the order they appear, with
    // the heading upper-cased.
    for (const TrHelpBlock &b : doc.Blocks) {
        if (b.Kind != TrHelpBlock::hbList)
            continue;
        out += QStringLiteral(".SH ") + RoffEscape(b.List.sHeading.toUpper()) + QLatin1Char('\n');
        Entries(out, b.List.Entries);
        // Verb subsections follow only the list headed exactly "Verbs", the heading VerbHelps
        // reads.
        if (b.List.sHeading == QLatin1String("Verbs"))
            for (const auto &verb : AInfo.Verbs)
                VerbSection(out, AInfo.sName, verb.first, verb.second);
    }
    if (!exitStatus.isEmpty()) {
        out += QStringLiteral(".SH \"EXIT STATUS\"\n");
        for (const TrHelpBlock *b : exitStatus) {
            QStringList lines = b->Lines;
            // The "Exit status:" label is cut from the first line because the section heading
            // already says it; the rest of that line starts the paragraph.
            lines.first() = lines.first().mid(int(qstrlen("Exit status:"))).trimmed();
            Paragraph(out, lines);
        }
    }
    if (!AInfo.SeeAlso.isEmpty()) {
        out += QStringLiteral(".SH \"SEE ALSO\"\n");
        // Each page becomes a .BR reference in section 1, and all but the last end with a comma.
        for (qsizetype i = 0; i < AInfo.SeeAlso.size(); ++i)
            out += QStringLiteral(".BR ") + RoffEscape(AInfo.SeeAlso.at(i)) + QStringLiteral(" (1)")
                   + (i + 1 < AInfo.SeeAlso.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
    }
    return out;
}
