/*
 * Parses --help text into a TrHelpDoc and pulls options and positional names out of it.
 * ParseHelpText splits the text into chunks separated by blank lines. It takes the usage forms out
 * of a chunk that starts with "Usage: ". It then divides each remaining chunk into an optional
 * paragraph or preformatted block, followed by a list that starts at the first heading line with
 * an indented line after it. HelpOptions and HelpPositionals then read that structure: options
 * come from the "Options" list, the usage forms and the non-list blocks, and positionals come from
 * the usage forms only.
 */
#include "helpdoc.h"

#include <QRegularExpression>

namespace {

// Counts leading spaces only; a tab is not counted, so a tab-indented line has indent 0.
int Indent(const QString &line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

// A capital letter, up to 30 letters or blanks, then a final ':' with nothing after it, e.g.
// "Options:"; trailing blanks were already stripped by the caller.
bool IsHeading(const QString &line)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Za-z ]{0,30}:$"));
    return re.match(line).hasMatch();
}

// "  --port <P>     Search port" -> term and text; a line without a gap of two
// blanks is a term alone (its text may follow on the next lines).
TrHelpEntry SplitEntry(const QString &line)
{
    // The first run of two or more whitespace characters splits term from text; later runs stay
    // inside the text.
    const QString body = line.trimmed();
    static const QRegularExpression gap(QStringLiteral("\\s{2,}"));
    const QRegularExpressionMatch m = gap.match(body);
    if (!m.hasMatch())
        return {body, {}};
    return {body.left(m.capturedStart()), body.mid(m.capturedEnd())};
}

// Joins with a single blank and ignores empty pieces, so no doubled or leading blanks appear.
void AppendText(QString &text, const QString &more)
{
    if (more.isEmpty())
        return;
    if (!text.isEmpty())
        text += QLatin1Char(' ');
    text += more;
}

TrHelpBlock ListBlock(const QStringList &lines)
{
    TrHelpBlock b;
    b.Kind = TrHelpBlock::hbList;
    // The first line is the heading; chopping one character drops its ':'.
    b.List.sHeading = lines.first().chopped(1);
    int entryIndent = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int indent = Indent(line);
        // The first entry line's indent sets the entry column: a deeper line continues the last
        // entry's text, and any other line starts a new entry, e.g. entries at 2 and continuations
        // at 20.
        if (entryIndent < 0)
            entryIndent = indent;
        if (indent > entryIndent && !b.List.Entries.isEmpty())
            AppendText(b.List.Entries.last().sText, line.trimmed());
        else
            b.List.Entries << SplitEntry(line);
    }
    return b;
}

} // namespace

TrHelpDoc ParseHelpText(const QString &AsText)
{
    TrHelpDoc doc;
    // Starts with one empty chunk for the first line; a new chunk opens only on a blank line after
    // content, so runs of blank lines never add empty chunks in between, and a trailing empty one
    // is skipped below.
    QList<QStringList> chunks{{}};
    for (const QString &raw : AsText.split(QLatin1Char('\n'))) {
        QString line = raw;
        // Dropping trailing blanks and carriage returns makes CRLF text work and turns lines of
        // only spaces into blank lines.
        while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty()) {
            if (!chunks.last().isEmpty())
                chunks << QStringList{};
            continue;
        }
        chunks.last() << line;
    }
    for (QStringList lines : chunks) {
        if (lines.isEmpty())
            continue;
        if (lines.first().startsWith(QLatin1String("Usage: "))) {
            // mid(7) drops "Usage: "; indented lines right after it are further usage forms, and a
            // chunk holding only usage yields no block.
            doc.Usage << lines.takeFirst().mid(7).trimmed();
            while (!lines.isEmpty() && Indent(lines.first()) > 0)
                doc.Usage << lines.takeFirst().trimmed();
            if (lines.isEmpty())
                continue;
        }
        // A list heading may follow paragraph lines without a blank line.
        qsizetype head = 0;
        // head stops at a heading followed by an indented line; a heading-shaped line without one
        // stays text. If no heading qualifies, head equals the line count and the whole chunk is
        // one block.
        while (head < lines.size() && !(IsHeading(lines.at(head)) && head + 1 < lines.size() && Indent(lines.at(head + 1)) > 0))
            ++head;
        if (head > 0) {
            TrHelpBlock b;
            const QStringList before = lines.mid(0, head);
            // The lines before the heading form a preformatted block only if every one is
            // indented, otherwise a paragraph.
            bool allIndented = true;
            for (const QString &l : before)
                allIndented = allIndented && Indent(l) > 0;
            b.Kind = allIndented ? TrHelpBlock::hbPreformatted : TrHelpBlock::hbParagraph;
            b.Lines = before;
            doc.Blocks << b;
        }
        if (head < lines.size())
            doc.Blocks << ListBlock(lines.mid(head));
    }
    return doc;
}

QString TrHelpDoc::Summary() const
{
    for (const TrHelpBlock &b : Blocks) {
        if (b.Kind != TrHelpBlock::hbParagraph)
            continue;
        // Whitespace is collapsed and the text cut before the first '.' followed by whitespace or
        // the end, so "v1.2" does not end the sentence; only the first paragraph block is used,
        // and empty is returned when there is none.
        const QString text = b.Lines.join(QLatin1Char(' ')).simplified();
        static const QRegularExpression end(QStringLiteral("\\.(\\s|$)"));
        const QRegularExpressionMatch m = end.match(text);
        return m.hasMatch() ? text.left(m.capturedStart()) : text;
    }
    return {};
}

QList<TrHelpEntry> TrHelpDoc::ListEntries(const QString &AsHeading) const
{
    for (const TrHelpBlock &b : Blocks)
        if (b.Kind == TrHelpBlock::hbList && b.List.sHeading == AsHeading)
            return b.List.Entries;
    return {};
}

QList<TrHelpOption> HelpOptions(const TrHelpDoc &ADoc)
{
    QList<TrHelpOption> found;
    // Keeps one record per name in first-seen order. A list value replaces an earlier value, a
    // text value only fills an empty one, and an empty value never clears one. E.g. list "--out
    // <PATH>" then usage "--out FILE" leaves PATH.
    auto add = [&found](const QString &name, const QString &value, bool listed) {
        for (TrHelpOption &o : found) {
            if (o.sName != name)
                continue;
            if (listed || o.sValue.isEmpty())
                o.sValue = value.isEmpty() ? o.sValue : value;
            return;
        }
        found << TrHelpOption{name, value};
    };
    // In the option list: "-o, --output <FILE>" names both spellings.
    static const QRegularExpression listed(QStringLiteral("(--?[A-Za-z0-9][A-Za-z0-9-]*)"));
    // The value name comes only from a <...> ending the term, and every spelling in the term gets
    // it: "-o, --output <FILE>" gives both -o and --output the value FILE.
    static const QRegularExpression listedValue(QStringLiteral("<([^>]+)>\\s*$"));
    for (const TrHelpEntry &e : ADoc.ListEntries(QStringLiteral("Options"))) {
        const QRegularExpressionMatch v = listedValue.match(e.sTerm);
        const QString value = v.hasMatch() ? v.captured(1) : QString();
        auto it = listed.globalMatch(e.sTerm);
        while (it.hasNext())
            add(it.next().captured(1), value, true);
    }
    // In usage forms and paragraphs: an option, then an upper-case word that
    // is its value ("--catalog FILE", "[-o FILE]").
    static const QRegularExpression inText(
        QStringLiteral("(?:^|[\\s\\[(|,`])(--?[A-Za-z][A-Za-z0-9-]*)(?:[ =]([A-Z][A-Z0-9_|.]*)(?=[\\s\\]),.`]|$))?"));
    // Usage forms, paragraphs and preformatted blocks are scanned; list entries are not, so only
    // the "Options" list above adds options from lists.
    QStringList texts = ADoc.Usage;
    for (const TrHelpBlock &b : ADoc.Blocks)
        if (b.Kind != TrHelpBlock::hbList)
            texts << b.Lines;
    for (const QString &t : texts) {
        auto it = inText.globalMatch(t);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            add(m.captured(1), m.captured(2), false);
        }
    }
    return found;
}

// Walks each usage form after AiSkipWords words, removes brackets, and skips options plus the
// words "options", "OPTIONS" and "...". Each remaining name is kept once, in first-seen order.
QStringList HelpPositionals(const TrHelpDoc &ADoc, int AiSkipWords)
{
    static const QRegularExpression valueWord(QStringLiteral("^[A-Z][A-Za-z0-9_|.=]*$"));
    QStringList names;
    for (const QString &form : ADoc.Usage) {
        const QStringList words = form.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool afterOption = false;
        for (qsizetype i = AiSkipWords; i < words.size(); ++i) {
            const QString &raw = words.at(i);
            QString w = raw;
            w.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            const bool wasAfterOption = afterOption;
            afterOption = w.startsWith(QLatin1Char('-'));
            if (afterOption || w.isEmpty() || w == QLatin1String("options") || w == QLatin1String("...")
                || w == QLatin1String("OPTIONS"))
                continue;
            // An upper-case word right after an option is its value unless it opens its own
            // bracket. E.g. "prog read [--catalog FILE] [NAME]" with skip 2: "[--catalog" sets
            // afterOption, "FILE]" is skipped, and "[NAME]" yields NAME.
            if (wasAfterOption && !raw.startsWith(QLatin1Char('[')) && valueWord.match(w).hasMatch())
                continue; // the value of the option before it
            if (!names.contains(w))
                names << w;
        }
    }
    return names;
}
