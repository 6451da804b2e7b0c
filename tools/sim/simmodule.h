#pragma once
// One simulated module, independent of how bytes reach it: give it what
// arrived (a datagram, or complete lines from a serial link) and it returns
// what it sends back, piece by piece. The UDP front puts each piece in a
// datagram of its own; a serial front collects bytes up to a line end (and
// handles its own command-mode handshake) before calling Handle, and writes
// the pieces one after another.
//
// It answers
//   a search word            "IP,MAC,name,version"
//   "AT+" word CR LF         its echo (when on), then CR LF "+OK=" values CR LF
//   "AT+" word "=" values    its echo (when on), then CR LF "+OK" CR LF; keeps the values
//   an unknown word          CR LF "+ERR=-2" CR LF
// VER and MAC read its identity (and refuse a set), whatever the catalog
// says; E (echo ON/OFF), ENTM (leave command mode) and Z (restart) are known
// unless the catalog describes them itself.

#include "simcommands.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TSimIdentity {
    QString sIp;
    QString sMac;  // 12 hexadecimal digits
    QString sName;
    QString sVer;
};

struct TSimModuleOptions {
    bool bEcho = true;        // echo AT commands before the answer
    bool bSplitEcho = false;  // the echo in a piece of its own
    QString sSearchWord;      // empty: any text that is not an AT command is a search
};

// Error codes in "+ERR=" answers.
enum TSimErr { seFormat = -1, seUnknownCmd = -2, seReadOnly = -3, seBadValue = -4 };

class TSimModule {
public:
    TSimModule(const TSimIdentity &identity, const TSimCommandSet &commands, const TSimModuleOptions &options);

    const TSimIdentity &Identity() const { return FIdentity; }
    // A new firmware version (after an upgrade by the boot loader).
    void SetVersion(const QString &ver) { FIdentity.sVer = ver; }
    // A new address (a restart that took a static WANN setting).
    void SetIp(const QString &ip) { FIdentity.sIp = ip; }
    const TSimModuleOptions &Options() const { return FOptions; }
    bool bEcho() const { return FOptions.bEcho; }

    // What to send back for what arrived; empty when the module stays silent.
    QList<QByteArray> Handle(const QByteArray &received);

    // The reply to a search.
    QByteArray SearchReply() const;
    // Current values of a command; empty when it does not know the word.
    QString Value(const QString &word) const;
    // How many AT lines and searches it has handled.
    int iAtCount() const { return FAtCount; }
    int iSearchCount() const { return FSearchCount; }

private:
    static bool IsAtText(const QByteArray &text);
    // One command line (its line end removed) to its answer, without the echo.
    QByteArray AnswerLine(const QByteArray &line);
    static QByteArray OkRead(const QString &values);
    static QByteArray OkSet();
    static QByteArray Err(TSimErr code);

    TSimIdentity FIdentity;
    TSimCommandSet FCommands;
    TSimModuleOptions FOptions;
    int FAtCount = 0;
    int FSearchCount = 0;
};
