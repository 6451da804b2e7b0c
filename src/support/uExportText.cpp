#include "support/uExportText.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>

QString ExportText(const QList<TrExportCmd> &ACmds)
{
    QString text;
    for (const TrExportCmd &c : ACmds)
        text += QStringLiteral("AT+%1=%2\r\n").arg(c.sCmdWord, c.sParams);
    return text;
}

QByteArray ExportFileBytes(const QString &AsText)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = AsText.split(lineEnd);
    // A text that ends with a line end has no line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString text;
    for (const QString &l : lines)
        text += l + QLatin1String("\r\n");
    // The mark is written even for an empty text: an empty export is still a
    // UTF-16 file.
    QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    return QByteArray("\xFF\xFE", 2) + QByteArray(enc.encode(text));
}

QString ExportDefaultName(const QDateTime &ATime)
{
    return ATime.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1String(".txt");
}

bool ExportFileSave(const QString &AsFile, const QString &AsText, QString *AsError)
{
    const QByteArray bytes = ExportFileBytes(AsText);
    QSaveFile file(AsFile);
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!ok && AsError)
        *AsError = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(AsFile), file.errorString());
    return ok;
}
