#pragma once
// The names of the parameter grid's catalog rows, made from catalog names. They are also the
// translation keys of the rows' captions ("<row name>-<parameter>" for a cell),
// so the command line prints them for whoever writes a language file.

#include <QString>

// "cxGrid_Catg_" + category name.
inline QString GetCatgRowName(const QString &AsCatgName)
{
    return QStringLiteral("cxGrid_Catg_") + AsCatgName;
}

// "cxGrid_Cmd_" + command word.
inline QString GetCmdRowName(const QString &AsCmdWord)
{
    return QStringLiteral("cxGrid_Cmd_") + AsCmdWord;
}
