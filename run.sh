#!/usr/bin/env bash
# Installs what is missing, builds, and starts the configurator.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [ -x build/bin/mirdo ]; then
  exec build/bin/mirdo "$@"
else
  exec build/bin/mirdo-cli --help
fi
