#pragma once
// Small helpers shared by the tests.

#include <QString>

namespace testsupport {
// Directory holding the built programs (mirdo-cli, mirdo-sim, ...).
QString BinDir();
// The source tree root.
QString SourceDir();
// Path of a built program.
QString Program(const QString &name);
}
