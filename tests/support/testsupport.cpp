/*
 * Finds built programs in MIRDO_BIN_DIR from the environment, falling back to the compile-time
 * MIRDO_BIN_DIR macro.
 */
#include "testsupport.h"

#include <QProcessEnvironment>

namespace testsupport {
QString BinDir()
{
    const QString env = QProcessEnvironment::systemEnvironment().value(QStringLiteral("MIRDO_BIN_DIR"));
    return env.isEmpty() ? QStringLiteral(MIRDO_BIN_DIR) : env;
}
QString SourceDir() { return QStringLiteral(MIRDO_SOURCE_DIR); }
// Program("mirdo-sim") gives "<BinDir>/mirdo-sim".
QString Program(const QString &name) { return BinDir() + QLatin1Char('/') + name; }
}
