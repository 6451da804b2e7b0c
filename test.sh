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

configure_and_build() {
  local dir=$1; shift
  mirdo_refresh_autogen "$dir"
  cmake -S . -B "$dir" -G Ninja -DMIRDO_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Tests wait on sockets, processes and timers far more than they compute:
# two per core keep the cores busy.
run_tests() {
  (cd "$1" && ctest --output-on-failure -j "$((jobs * 2))" "${ctest_args[@]}")
}

# The next build runs while the tests of the one before it run: those wait
# on sockets, processes and clocks far more than they compute, so the two
# cores would otherwise sit idle. Its output goes to a log, shown if it fails.
build_behind() {
  local log=$1; shift
  "$@" >"$log" 2>&1 &
  behind_pid=$!
  behind_log=$log
}
wait_behind() {
  if ! wait "$behind_pid"; then
    tail -n 60 "$behind_log"
    echo "test.sh: failed: see $behind_log" >&2
    exit 1
  fi
}

ctest_args=("$@")
sanitize=1
[ "${MIRDO_NO_SANITIZE:-0}" = 1 ] && sanitize=0
fuzz=$sanitize
[ ${#ctest_args[@]} -ne 0 ] && fuzz=0

configure_and_build build -DCMAKE_BUILD_TYPE=Debug
if [ $sanitize = 1 ]; then
  # Line tables are all a sanitizer's stack trace needs, and build much faster.
  mkdir -p build-asan
  build_behind build-asan/build.log configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DMIRDO_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS_DEBUG=-g1
fi
run_tests build
if [ $sanitize = 1 ]; then
  wait_behind
  if [ $fuzz = 1 ]; then
    mkdir -p build-fuzz
    build_behind build-fuzz/build.log ./fuzz.sh --build-only
  fi
  # Freed memory waits in the sanitizer's quarantine before reuse (256 MB by
  # default), and it counts in the process's memory: the tests that bound a
  # program's memory under a flood would measure the quarantine instead.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
  run_tests build-asan
  if [ $fuzz = 1 ]; then
    wait_behind
    # A short fuzzing run of every parser target (clang, libFuzzer, sanitizers).
    ./fuzz.sh --seconds "${MIRDO_FUZZ_SECONDS:-15}"
  fi
fi
