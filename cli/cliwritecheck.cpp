/*
 * Checks the values of one write against the command's catalog parameters before anything is sent,
 * and returns what it found in order. The raw text is split into values, then checked in three
 * stages, each stopping the run when it fails: a refused character in any value, then the number
 * of values against the number of parameters. Only when both pass is each value compared with its
 * parameter's choices. ParamNames only builds the text of the count message.
 */
#include "cliwritecheck.h"

#include "catalog/uCatalogCheck.h"
#include "model/uOrder.h"
#include "model/uParam.h"

#include <QStringList>

namespace {
// A value is refused when it holds a comma, which would split it into two values, or any character
// below 32 or equal to 127, such as a tab or a line break.
bool HasRefusedChar(const QString &v)
{
    for (QChar c : v)
        if (c == QLatin1Char(',') || c.unicode() < 32 || c.unicode() == 127)
            return true;
    return false;
}

// Joins the parameter names with commas for the count message, e.g. "MODE,RATE"; this is empty
// when the command has no parameters.
QString ParamNames(const TOdrParams &params)
{
    QStringList names;
    for (int i = 0; i < params.Count(); ++i)
        names << params.GetItem(i)->sParamName;
    return names.join(QLatin1Char(','));
}
} // namespace

QList<TrCliValueIssue> CliCheckWriteValues(const TQueryOrder &ACmd, const QString &AsValues)
{
    QList<TrCliValueIssue> issues;
    const QString word = ACmd.sCmdWord();
    const TOdrParams &params = ACmd.Params;
    // Split as the set command will be: "CMD=" is one empty value.
    const QStringList values = AsValues.isEmpty() ? QStringList{QString()} : CommaTextSplit(AsValues);
    for (qsizetype i = 0; i < values.size(); ++i)
        if (HasRefusedChar(values.at(i))) {
            // A value past the last parameter is named by its 1-based position, so the third value
            // given to a two-parameter command is called "3".
            const QString name = i < params.Count() ? params.GetItem(int(i))->sParamName : QString::number(i + 1);
            issues.append({true, QStringLiteral("%1 %2: a value may not hold \",\" or control characters (line breaks)")
                                     .arg(word, name)});
            // Only the first refused value is reported; the count and choice checks are not run
            // after it.
            return issues;
        }
    if (values.size() != params.Count()) {
        issues.append({true, QStringLiteral("%1 takes %2 value(s) (%3), not %4")
                                 .arg(word)
                                 .arg(params.Count())
                                 .arg(ParamNames(params))
                                 .arg(values.size())});
        return issues;
    }
    for (int i = 0; i < params.Count(); ++i) {
        const TOdrParam *p = params.GetItem(i);
        // An empty choice list lets any value pass; otherwise the value must match one choice
        // exactly, with case counted.
        const QStringList choices = ParamChoices(p->sParamType, p->sParamOptional);
        if (choices.isEmpty() || choices.contains(values.at(i)))
            continue;
        // Only a radio group's mismatch is an error. Other editor kinds give a warning that the
        // value is sent as given. The loop goes on, so each mismatched parameter gets its own
        // line.
        const bool radio = p->sParamType == gsEditorRadio;
        issues.append({radio, QStringLiteral("%1 %2: '%3' is not one of %4%5")
                                  .arg(word, p->sParamName, values.at(i), choices.join(QLatin1Char(',')),
                                       radio ? QString() : QStringLiteral("; sent as given"))});
    }
    return issues;
}
