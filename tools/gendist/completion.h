#pragma once
// A bash completion script for a program with verbs, made from the program's
// --help (its verbs and options) and each verb's --help (the verb's options,
// which of them take a value and whether the verb takes file names).

#include "helpdoc.h"

#include <QList>
#include <QString>

struct TrCompletionVerb {
    QString sName;
    QList<TrHelpOption> Options;
    bool bFileArgs = false;  // its arguments (not options) are file names
};

// The verb as its --help describes it (usage forms "program verb ...").
TrCompletionVerb CompletionVerbFromHelp(const QString &AsVerb, const QString &AsHelp);

// Whether an option's value or an argument is a file name ("FILE", "PATH").
bool NamesAFile(const QString &AsValueName);

QString RenderBashCompletion(const QString &AsProgram, const QList<TrHelpOption> &AGlobal,
                             const QList<TrCompletionVerb> &AVerbs);
