#pragma once
// The program's vocabulary: every text that code sets (captions, hints, user
// messages) is a named resource string with a built-in English value and a
// default Chinese text. The active language may override the English value.

#include <QString>
#include <functional>
#include <span>

struct TResStr {
    const char *id;
    const char *en; // built-in value (UTF-8)
    const char *zh; // default Chinese translation (UTF-8)
};

// The whole table, in one place.
std::span<const TResStr> ResStrTable();
const TResStr *FindResStr(QStringView id);

// The active language's text for the id, else the built-in English value.
// An unknown id reads as the id itself, so a typo shows up on screen.
QString GetResStr(QStringView id);

// The language layer installs its lookup here; it returns a null QString when
// the active language has no text for the id. Pass nullptr to remove it.
using TResStrLookup = std::function<QString(const QString &id)>;
void SetResStrLookup(TResStrLookup lookup);
