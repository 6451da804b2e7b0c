#include "model/uParam.h"

QString TOdrParam::GetByIndex(int index) const
{
    switch (index) {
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
    values.reserve(Count());
    for (const auto &p : FItems)
        values << p->GetByIndex(index);
    return CommaTextJoin(values);
}

void TOdrParams::SetByIndex(int index, const QString &text)
{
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
        if (u == '"' || u == ',' || u == ' ' || (u >= 1 && u <= 31))
            return true;
    }
    return false;
}

QString CommaTextJoin(const QStringList &values)
{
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
    QStringList pieces;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        QString piece;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        piece += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                piece += text.at(i++);
            }
        } else {
            const qsizetype comma = text.indexOf(QLatin1Char(','), i);
            const qsizetype end = comma < 0 ? n : comma;
            piece = text.mid(i, end - i);
            i = end;
        }
        pieces << piece;
        if (i < n && text.at(i) == QLatin1Char(',')) {
            ++i;
            if (i == n)
                pieces << QString();
        }
    }
    return pieces;
}

static bool IsBlankCode(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QStringList CommaTextItems(const QString &s)
{
    QStringList items;
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && IsBlankCode(s.at(i)))
        ++i;
    while (i < n) {
        QString item;
        if (s.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (s.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && s.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += s.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && !IsBlankCode(s.at(i)) && s.at(i) != QLatin1Char(',') && s.at(i).unicode() != 0)
                ++i;
            item = s.mid(start, i - start);
        }
        items << item;
        while (i < n && IsBlankCode(s.at(i)))
            ++i;
        if (i < n && s.at(i) == QLatin1Char(',')) {
            if (i == n - 1)
                items << QString();
            ++i;
            while (i < n && IsBlankCode(s.at(i)))
                ++i;
        } else if (i < n && s.at(i).unicode() == 0) {
            break;
        }
    }
    return items;
}
