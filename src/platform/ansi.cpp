#include "platform/ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

QString AnsiToString(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

QByteArray StringToAnsi(const QString &text)
{
    return text.toLocal8Bit();
}

bool DecodeCodePage(const QByteArray &bytes, const char *codePageName, QString &out)
{
    // The constructor taking a name reaches ICU's converters (GBK and friends);
    // encodingForName() only knows Qt's built-in encodings.
    QStringDecoder decoder(codePageName);
    if (!decoder.isValid())
        return false;
    out = decoder.decode(bytes);
    return !decoder.hasError();
}

bool EncodeCodePage(const QString &text, const char *codePageName, QByteArray &out)
{
    QStringEncoder encoder(codePageName);
    if (!encoder.isValid())
        return false;
    out = encoder.encode(text);
    return !encoder.hasError();
}
