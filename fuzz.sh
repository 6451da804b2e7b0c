#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs them.
#   ./fuzz.sh                       every target, 60 s each
#   ./fuzz.sh --seconds 15 tftp     one target for 15 s
#   ./fuzz.sh --jobs 1 ...          one target at a time (default: one per core)
#   ./fuzz.sh --build-only          only build the targets
# Each run starts from the committed seeds in fuzz/corpus/NAME plus what earlier
# runs found (build-fuzz/corpus/NAME). A crash leaves its input in
# build-fuzz/crashes/; copy it into fuzz/corpus/NAME with the fix, so the
# replay test keeps it. Per target one line of figures, then a last line
#   fuzz: targets=N crashes=N min_execs_per_s=N
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps

seconds=60
jobs=$(nproc)
build_only=0
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build-only) build_only=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
for t in "${targets[@]}"; do
  if [ ! -f "fuzz/fuzz_$t.cpp" ]; then echo "fuzz.sh: no target named $t" >&2; exit 2; fi
done

dir=build-fuzz
mirdo_refresh_autogen "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O2 -gline-tables-only" \
  -DMIRDO_FUZZ=ON -DMIRDO_PCH=OFF -DMIRDO_BUILD_TESTS=OFF -DMIRDO_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
if [ "$build_only" = 1 ]; then exit 0; fi

mkdir -p "$dir/crashes" "$dir/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  local work="$dir/corpus/$t"
  mkdir -p "$work"
  local dict=()
  if [ -f "fuzz/dict/$t.dict" ]; then dict=(-dict="fuzz/dict/$t.dict"); fi
  # New finds go into the work folder; the committed seeds are only read.
  # Inputs of at most 4 KiB: every parser's paths are reached by then, and a
  # larger seed (a whole translation file) would otherwise raise the limit to
  # its own size and slow the run several times over.
  "$dir/bin/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -artifact_prefix="$dir/crashes/$t-" "${dict[@]}" "$work" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1
}

# Runs the targets, at most $jobs at a time; remembers each one's exit code.
declare -A rc
pids=()
names=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then rc[${names[$i]}]=0; else rc[${names[$i]}]=$?; fi
done

crashes=0
min_eps=
for t in "${targets[@]}"; do
  log="$dir/logs/$t.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  eps=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$dir/corpus/$t" "fuzz/corpus/$t" -type f | wc -l)
  status=ok
  if [ "${rc[$t]}" != 0 ]; then
    status="CRASH (exit ${rc[$t]}, log $log)"
    crashes=$((crashes + 1))
    grep -m1 -E 'ERROR: |runtime error|deadly signal' "$log" || true
  fi
  echo "fuzz_$t: execs=${execs:-0} execs_per_s=${eps:-0} corpus=$corpus $status"
  if [ -z "$min_eps" ] || [ "${eps:-0}" -lt "$min_eps" ]; then min_eps=${eps:-0}; fi
done
echo "fuzz: targets=${#targets[@]} crashes=$crashes min_execs_per_s=${min_eps:-0}"
[ "$crashes" -eq 0 ]
