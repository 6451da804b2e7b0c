#!/usr/bin/env bash
# A full read of the shipped catalog's commands from a simulated module on a
# pseudo-terminal, through mirdo-cli over the serial port: how long one
# command takes with the serial link's pacing (the pause after each write and
# the read interval that ends a reply).
set -euo pipefail
bin=${MIRDO_BIN_DIR:?}
out=$(mktemp)
"$bin/mirdo-sim" --serial --quiet >"$out" &
sim=$!
trap 'kill $sim 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q '^ready' "$out" && break; sleep 0.05; done
port=$(awk '/^serial /{print $2}' "$out")
[ -n "$port" ] || { echo "mirdo-sim did not start" >&2; exit 1; }

"$bin/mirdo-cli" enter-cmd --serial "$port" >/dev/null
for baud in 9600 115200; do
  start=$(date +%s%N)
  n=$("$bin/mirdo-cli" read --serial "$port" --baud "$baud" | grep -c '=')
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  echo "baud $baud: $n commands read in $ms ms, $(( ms / (n > 0 ? n : 1) )) ms per command"
done
