#!/usr/bin/env bash
# Builds in release mode and runs the benchmarks under bench/: all of them, or the one named.
# Each prints its figure as its last line.
#   ./bench.sh            all benchmarks
#   ./bench.sh engine     only bench/bench_engine (or bench/engine.sh)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps
mirdo_refresh_autogen build-release
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRDO_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
export MIRDO_BIN_DIR=$PWD/build-release/bin MIRDO_SOURCE_DIR=$PWD

run_one() {
  local name=$1
  echo "== $name"
  if [ -x "build-release/bin/bench_$name" ]; then
    "build-release/bin/bench_$name"
  elif [ -f "bench/$name.sh" ]; then
    bash "bench/$name.sh"
  else
    echo "no benchmark named $name" >&2; return 2
  fi
}

if [ $# -ge 1 ]; then
  run_one "$1"
else
  names=$( (ls build-release/bin/ 2>/dev/null | sed -n 's/^bench_//p'; ls bench/ | sed -n 's/\.sh$//p') | sort -u)
  for n in $names; do run_one "$n"; done
fi
