#pragma once
// Locale ids as Language.ini names its sections: Windows language
// identifiers (2052 Chinese as written in China, 1033 English, ...), with the
// code page their texts are stored in and the name the language menu shows.

#include <QLocale>
#include <QString>

inline constexpr int kLocaleIdEnglish = 1033, kLocaleIdChinese = 2052;

// The Windows code page of a locale's 8-bit texts (936, 950, 1251, 1252, ...);
// 0 when the locale is not in our table.
int LocaleCodePage(int AiLocale);
// The encoding name QStringDecoder knows for a code page; empty when none.
QByteArray CodePageEncoding(int AiCodePage);
// The language's own name for itself and its country ("中文 (中国)",
// "Français (France)"); "Locale 1234" for an id not in our table.
QString LocaleDisplayName(int AiLocale);
// The id of a Qt locale: the exact language and country when listed, else the
// first id of that language; 0 when the language is not in the table.
int LocaleIdOf(const QLocale &ALocale);
// The Qt locale of an id (C locale when unknown), for Qt's own translations.
QLocale QLocaleOfId(int AiLocale);
