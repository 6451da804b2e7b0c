/*
 * TrText keeps a resource id in a dynamic property, named by the prefix plus the target property,
 * and sets the translated text. TrApplyAll then has Apply re-read every such id on an object and
 * its descendants.
 */
#include "app/uTrText.h"

#include "i18n/uLanguageRes.h"

#include <QLabel>
#include <QVariant>

namespace {

// The remembered id lives in a dynamic property named after the property it sets.
const QByteArray kPrefix = QByteArrayLiteral("mirdoRes_");

void Apply(QObject *AObj)
{
    for (const QByteArray &name : AObj->dynamicPropertyNames())
        if (name.startsWith(kPrefix))
            AObj->setProperty(name.mid(kPrefix.size()).constData(), GetResStr(AObj->property(name).toString()));
}

} // namespace

void TrText(QObject *AObj, const char *AsResId, const char *AsProperty)
{
    const QString id = QString::fromLatin1(AsResId);
    AObj->setProperty((kPrefix + AsProperty).constData(), id);
    AObj->setProperty(AsProperty, GetResStr(id));
}

QLabel *TrLabel(const char *AsResId)
{
    auto *l = new QLabel;
    TrText(l, AsResId);
    return l;
}

void TrApplyAll(QObject *ARoot)
{
    Apply(ARoot);
    for (QObject *o : ARoot->findChildren<QObject *>())
        Apply(o);
}
