/*
 * Holds the built-in table of resource strings and answers GetResStr. It asks first the lookup
 * that SetResStrLookup installed, under a read-write lock so that another thread may replace it.
 * After that it uses the table's English value, and finally the id itself.
 */
#include "i18n/uLanguageRes.h"

#include <QHash>
#include <QReadWriteLock>

static const TResStr kResStrs[] = {
#include "i18n/resstrings.inc"
};

std::span<const TResStr> ResStrTable()
{
    return kResStrs;
}

static const QHash<QString, const TResStr *> &ResStrIndex()
{
    // The index is built once, on first use, and never changed; ids must match exactly, letter
    // case included.
    static const QHash<QString, const TResStr *> index = [] {
        QHash<QString, const TResStr *> h;
        for (const TResStr &r : kResStrs)
            h.insert(QString::fromLatin1(r.id), &r);
        return h;
    }();
    return index;
}

const TResStr *FindResStr(QStringView id)
{
    return ResStrIndex().value(id.toString(), nullptr);
}

static QReadWriteLock gLookupLock;
static TResStrLookup gLookup;

void SetResStrLookup(TResStrLookup lookup)
{
    QWriteLocker g(&gLookupLock);
    gLookup = std::move(lookup);
}

QString GetResStr(QStringView id)
{
    const QString key = id.toString();
    {
        QReadLocker g(&gLookupLock);
        if (gLookup) {
            const QString t = gLookup(key);
            if (!t.isNull())
                return t;
        }
    }
    const TResStr *r = FindResStr(id);
    return r ? QString::fromUtf8(r->en) : key;
}
