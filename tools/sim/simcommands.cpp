/*
 * Keeps command words and their value text in a list searched in order, ignoring letter case. Set
 * replaces in place or appends, so the list keeps the order of first insertion.
 */
#include "simcommands.h"

// The set a module starts from when no catalog file is loaded.
TSimCommandSet TSimCommandSet::BuiltIn()
{
    TSimCommandSet set;
    set.Set(QStringLiteral("WMODE"), QStringLiteral("STA"));
    set.Set(QStringLiteral("WANN"), QStringLiteral("DHCP,192.168.1.100,255.255.255.0,192.168.1.1"));
    set.Set(QStringLiteral("UART"), QStringLiteral("115200,8,1,NONE,NFC"));
    set.Set(QStringLiteral("UARTTE"), QStringLiteral("50"));
    set.Set(QStringLiteral("NETP"), QStringLiteral("TCP,SERVER,8899,192.168.1.10"));
    set.Set(QStringLiteral("TCPTO"), QStringLiteral("300"));
    set.Set(QStringLiteral("WEBU"), QStringLiteral("admin,admin"));
    set.Set(QStringLiteral("MID"), QStringLiteral("MIRDO-SIM"));
    return set;
}

// For example, Set("wmode", ...) after BuiltIn changes the WMODE entry, keeping its original
// spelling, instead of adding a second entry.
void TSimCommandSet::Set(const QString &word, const QString &values)
{
    for (TSimCommand &c : FItems) {
        if (c.sWord.compare(word, Qt::CaseInsensitive) == 0) {
            c.sValues = values;
            return;
        }
    }
    FItems.append({word, values});
}

const TSimCommand *TSimCommandSet::Find(const QString &word) const
{
    for (const TSimCommand &c : FItems) {
        if (c.sWord.compare(word, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

TSimCommand *TSimCommandSet::Find(const QString &word)
{
    // Non-const access detaches the list: modules made from one set share it
    // until one of them changes a value.
    for (TSimCommand &c : FItems) {
        if (c.sWord.compare(word, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}
