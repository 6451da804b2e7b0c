/*
 * Reads and writes one value slot across a command's parameters as one comma text, and quotes
 * values on join so that CommaTextSplit reads them back.
 */
#include "model/uParam.h"

#include "model/uFieldSplit.h"

QString TOdrParam::GetByIndex(int index) const
{
    switch (index) {
    // Index 0 is the queried slot, 1 the changed one; -1 and every other index fall to the
    // default.
    case 0: return sParamQueried;
    case 1: return sParamChanged;
    default: return sParamDef;
    }
}

void TOdrParam::SetByIndex(int index, const QString &text)
{
    switch (index) {
    case -1: sParamDef = text; break;
    case 0: sParamQueried = text; break;
    case 1: sParamChanged = text; break;
    default: break;
    }
}

TOdrParam *TOdrParams::Add()
{
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

QString TOdrParams::GetByIndex(int index) const
{
    QStringList values;
    // Joins one slot of each parameter in list order: queried values "1" and "a b" give 1,"a b".
    values.reserve(Count());
    for (const auto &p : FItems)
        values << p->GetByIndex(index);
    return CommaTextJoin(values);
}

void TOdrParams::SetByIndex(int index, const QString &text)
{
    // Pieces beyond Count() are dropped and parameters without a piece get an empty string; an
    // empty list stores nothing.
    const QStringList pieces = CommaTextSplit(text);
    for (int i = 0; i < Count(); ++i)
        FItems[static_cast<size_t>(i)]->SetByIndex(index, i < pieces.size() ? pieces.at(i) : QString());
}

bool TOdrParams::bIsParamsChanged() const
{
    for (const auto &p : FItems)
        if (p->bIsChanged())
            return true;
    return false;
}

static bool NeedsQuotes(const QString &v)
{
    for (QChar c : v) {
        const ushort u = c.unicode();
        // A quote, comma, space or control code 1-31 forces quoting; NUL alone does not.
        if (u == '"' || u == ',' || u == ' ' || (u >= 1 && u <= 31))
            return true;
    }
    return false;
}

QString CommaTextJoin(const QStringList &values)
{
    // An empty list gives empty text, which splits back to an empty list.
    if (values.isEmpty())
        return {};
    // A single empty value must not vanish: it is written as "" so that it reads back.
    if (values.size() == 1 && values.first().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QString &v = values.at(i);
        if (NeedsQuotes(v)) {
            out += QLatin1Char('"');
            // Inner quotes are doubled: a"b is written "a""b".
            out += QString(v).replace(QLatin1String("\""), QLatin1String("\"\""));
            out += QLatin1Char('"');
        } else {
            out += v;
        }
    }
    return out;
}

QStringList CommaTextSplit(const QString &text)
{
    return FieldSplit(text, kValueListRules);
}

QStringList CommaTextItems(const QString &s)
{
    return FieldSplit(s, kCommaItemRules);
}
