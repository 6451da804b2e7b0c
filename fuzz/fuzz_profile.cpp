// Profiles and their per-module values come from other people's machines:
// any bytes give commands or errors naming their line, every placeholder a
// profile accepts is filled, and a values file's rows are keyed by valid MACs
// with one value per column.

#include "fuzzinput.h"
#include "support/uFleetValues.h"
#include "support/uProfileFile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzinput::Bytes(data, size);
    const TrProfile profile = ProfileParse(bytes);
    if (profile.bOk != profile.Errors.isEmpty())
        std::abort();
    for (const QString &e : profile.Errors)
        if (!e.startsWith(QLatin1String("line ")))
            std::abort();
    QHash<QString, QString> values;
    for (const QString &c : ProfileColumns(profile))
        values.insert(c, QStringLiteral("v"));
    for (const TrProfileCmd &c : profile.Cmds) {
        if (c.iLine < 1 || c.sCmdWord.isEmpty())
            std::abort();
        if (ProfileFill(c, values).contains(QLatin1String("${")))
            std::abort(); // an accepted placeholder was left unfilled
    }
    const TrFleetValues table = FleetValuesParse(bytes);
    if (table.bOk) {
        for (auto it = table.Rows.constBegin(); it != table.Rows.constEnd(); ++it) {
            if (FleetMacKey(it.key()) != it.key() || it->size() != table.Columns.size())
                std::abort();
        }
    } else if (!table.sError.startsWith(QLatin1String("line "))) {
        std::abort();
    }
    return 0;
}
