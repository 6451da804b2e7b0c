#pragma once
// The front end's verbs. Each verb lives in its own file and registers itself
// with MIRDO_CLI_VERB, so adding one touches no other file.

#include <QStringList>
#include <functional>
#include <vector>

// Exit statuses shared by every verb.
enum TCliExit { cliOk = 0, cliFailed = 1, cliUsage = 2 };

struct TCliVerb {
    const char *name;
    const char *summary;
    // args excludes the program name and the verb; returns the exit status.
    std::function<int(const QStringList &args)> run;
};

std::vector<TCliVerb> &CliVerbs();

struct TCliVerbRegistrar {
    explicit TCliVerbRegistrar(TCliVerb v) { CliVerbs().push_back(std::move(v)); }
};

#define MIRDO_CLI_VERB_CAT2(a, b) a##b
#define MIRDO_CLI_VERB_CAT(a, b) MIRDO_CLI_VERB_CAT2(a, b)
#define MIRDO_CLI_VERB(name, summary, fn) \
    static TCliVerbRegistrar MIRDO_CLI_VERB_CAT(gCliVerb_, __LINE__)(TCliVerb{name, summary, fn})
