/*
 * Splits text into fields in one left-to-right scan: each pass reads one field, either quoted or a
 * run up to a delimiter or blank, then drops blanks and at most one delimiter before the next
 * pass.
 */
#include "model/uFieldSplit.h"

namespace {

bool IsBlankCode(QChar c)
{
    // NUL (0) is not a blank, so with bNulEnds off it stays inside a field.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList FieldSplit(const QString &AsText, const TrSplitRules &ARules)
{
    QStringView s(AsText);
    if (ARules.bNulEnds) {
        const qsizetype nul = s.indexOf(QChar(u'\0'));
        if (nul >= 0)
            s = s.left(nul);
    }
    const qsizetype n = s.size();
    const QChar quote = u'"';
    const QChar delim = ARules.cDelimiter;
    const auto isBlank = [&ARules](QChar c) { return ARules.bBlanksSeparate && IsBlankCode(c); };
    const auto skipBlanks = [&](qsizetype &i) {
        while (i < n && isBlank(s[i]))
            ++i;
    };

    QStringList fields;
    qsizetype i = 0;
    skipBlanks(i);
    while (i < n) {
        QString field;
        if (ARules.bQuotes && s[i] == quote) {
            ++i;
            while (i < n) {
                if (s[i] == quote) {
                    if (i + 1 < n && s[i + 1] == quote) {
                        field += quote;
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                field += s[i++];
            }
        } else {
            const qsizetype start = i;
            while (i < n && s[i] != delim && !isBlank(s[i]))
                ++i;
            field = s.mid(start, i - start).toString();
        }
        fields << field;
        skipBlanks(i);
        // One delimiter is consumed per pass, so "a,,b" gives "a", "" and "b": the second pass
        // starts on the second comma and reads nothing.
        if (i < n && s[i] == delim) {
            // "a," would otherwise end with one field; "a, " with blanks separating still gives
            // only "a", since the comma is not last.
            if (i + 1 == n)
                fields << QString();
            ++i;
            skipBlanks(i);
        }
    }
    return fields;
}
