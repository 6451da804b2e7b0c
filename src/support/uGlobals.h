#pragma once
// Program-wide values: built-in defaults that the settings feed or follow.
// The booleans are read by log writers on transport threads, hence atomic;
// the others belong to the main thread.

#include <QString>
#include <atomic>
#include <cstdint>

// Show the raw sent and received lines in the logs (settings key ShowStream).
extern std::atomic<bool> gbShowStream;
// Attribute replies to the head of the device's queue (true) or by echo (false).
extern std::atomic<bool> gbWaitModuleRespond;
// The hidden debug switch: transports also log hex dumps.
extern std::atomic<bool> gbDebug;
// The transceiver's pause between orders, milliseconds.
extern int giSendIntervalMs;
// The default search word; the UDP transport sends it in upper case.
extern const QString gsDefSearchWord;
extern const uint16_t gwDefSearchPort;
extern QString gsCompanyShortName;
extern QString gsProductName;

// The four settings sections as one file. Loading applies the defaults for
// whatever is missing and returns false when the file exists but cannot be
// read; saving writes every section in one atomic replacement of the file and
// throws EInOutError when that fails (the previous file stays as it was).
bool LoadAllSettings(const QString &FileName, QString *AsError = nullptr);
void SaveAllSettings(const QString &FileName);
