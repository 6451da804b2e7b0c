#pragma once
// Shared helpers: the program's file paths, small text tests and edits used by
// the reply parser and the validity checks, and byte/text conversions.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files of the program (beside the executable, or per-user when installed).
QString GetExePath();
QString GetCfgIniFile();
QString GetLanguageIniFile();
QString GetDataDbFile();
QString GetEthCareDbFile();
QString GetSoftCfgIniFile();

bool StrContains(const QString &s, const QString &sub);
QString StrRemove(const QString &s, const QString &sub);
QString StrRemoveAll(const QString &s, const QStringList &subs);
// True when s begins (ends) with sub; ASCII case folding when ignoreCase;
// on success with del set, s loses the prefix (suffix).
bool StrStartsWith(QString &s, const QString &sub, bool del, bool ignoreCase);
bool StrEndsWith(QString &s, const QString &sub, bool del, bool ignoreCase);
// Splits at the delimiter and at every character with code 1..32.
QStringList SplitStr(const QString &s, QChar delimiter);
bool IsIpStr(const QString &s);
bool IsMacStr(const QString &s, const QString &prefix = QString());

QString BytesToStr(const char *p, int count);
QString BytesToHexStr(const char *p, int count, const QString &sep);
QString BytesToHexStr(const QByteArray &bytes, const QString &sep);
// Blanks are removed, an odd last digit ignored; a pair that is not
// hexadecimal throws EConvertError.
QByteArray HexStrToBytes(const QString &s);
