// The settings file, as a user may have edited it by hand or copied it from
// another machine: every section the program reads is loaded from it, then
// saved back into it and loaded again; a value the program wrote must read
// back as written.

#include "fuzzinput.h"
#include "support/uIniFile.h"
#include "support/uIniFwUp.h"
#include "support/uIniOpt.h"
#include "support/uIniSearch.h"
#include "support/uIniSys.h"

#include <cstdlib>

template <class TSection>
static void LoadSaveLoad(TIniFile &ini)
{
    TSection first;
    first.LoadSettings(&ini);
    first.SaveSettings(&ini);
    TSection second;
    second.LoadSettings(&ini);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TIniFile ini = TIniFile::FromContents(QStringLiteral("Cfg.ini"), fuzzinput::Bytes(data, size));
    LoadSaveLoad<TIniSys>(ini);
    LoadSaveLoad<TIniOpt>(ini);
    LoadSaveLoad<TIniSearch>(ini);
    LoadSaveLoad<TIniFwUp>(ini);
    int value = 0;
    TIniFile::ParseInteger(QString::fromUtf8(fuzzinput::Bytes(data, size)), value);

    // Whatever the file held, a plain value we write is the value we read.
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Probe"), QStringLiteral("a value"));
    if (ini.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Probe"), QString()) != QStringLiteral("a value"))
        std::abort();
    ini.WriteInteger(QStringLiteral("System"), QStringLiteral("SystemLocale"), 2052);
    if (ini.ReadInteger(QStringLiteral("System"), QStringLiteral("SystemLocale"), 0) != 2052)
        std::abort();
    return 0;
}
