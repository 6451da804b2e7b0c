#!/usr/bin/env bash
# Builds a release and the Debian package build-release/mirdo_VERSION_ARCH.deb.
#   ./package.sh
#   apt install ./build-release/mirdo_*.deb
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps
mirdo_refresh_autogen build-release
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRDO_BUILD_TESTS=OFF >/dev/null
cmake --build build-release --target mirdo_programs mirdo_dist_files
rm -f build-release/mirdo_*.deb
(cd build-release && cpack -G DEB)
ls build-release/mirdo_*.deb
