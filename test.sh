#!/usr/bin/env bash
# Installs what is missing, builds and runs every test with ctest, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
#   MIRDO_NO_SANITIZE=1 ./test.sh   skips the sanitizer pass (quicker local runs)
#   ./test.sh -R NAME               passes its arguments to ctest (both passes; no fuzzing)
#   MIRDO_FUZZ_SECONDS=N ./test.sh  fuzzes each parser for N s after the sanitizer pass (15)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps
jobs=$(nproc)

run_pass() {
  local dir=$1; shift
  local flags=("$@")
  mirdo_refresh_autogen "$dir"
  cmake -S . -B "$dir" -G Ninja -DMIRDO_BUILD_BENCH=OFF "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

ctest_args=("$@")
run_pass build -DCMAKE_BUILD_TYPE=Debug
if [ "${MIRDO_NO_SANITIZE:-0}" != 1 ]; then
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
  run_pass build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRDO_SANITIZE=ON
  # A short fuzzing run of every parser target (clang, libFuzzer, sanitizers).
  if [ ${#ctest_args[@]} -eq 0 ]; then
    ./fuzz.sh --seconds "${MIRDO_FUZZ_SECONDS:-15}"
  fi
fi
