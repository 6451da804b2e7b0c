#!/usr/bin/env bash
# Discovery of a thousand modules: one mirdo-sim answering from 1,000 addresses
# in a module namespace, one search by mirdo-cli from a tool namespace.
# Last line: discovery_1000: found=N lost=M ms=T
#   found: modules registered; lost: modules missing;
#   ms: from the broadcast to the last registration.
# Needs root (network namespaces).
set -u
COUNT=${DISCOVERY_COUNT:-1000}
BIN=${MIRDO_BIN_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-release/bin}
SRC=${MIRDO_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
. "$SRC/tests/netns/harness.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "discovery_$COUNT: not measured (network namespaces need root)"; exit 1
fi
nsh_init

tool=$(nsh_ns tool) && mod=$(nsh_ns mod) || exit 1
nsh_link "$tool" eth0 10.80.0.1/16 "$mod" eth0 10.80.0.2/16 || exit 1
nsh_addr_range "$mod" eth0 10.80.1.1 "$COUNT" 16 || exit 1

simlog=$(mktemp)
trap 'rm -f "$simlog"; nsh_cleanup' EXIT
nsh_spawn "$mod" "$BIN/mirdo-sim" --first 10.80.1.1 --count "$COUNT" --quiet --no-catalog >"$simlog" 2>&1
for _ in $(seq 100); do grep -q '^ready' "$simlog" && break; sleep 0.1; done
grep -q '^ready' "$simlog" || { echo "mirdo-sim did not start:"; cat "$simlog"; exit 1; }

out=$(nsh_exec "$tool" "$BIN/mirdo-cli" search --local 10.80.0.1 --count "$COUNT" --wait 5000 --timing 2>&1)
found=$(grep -c '^10\.80\.' <<<"$out")
ms=$(sed -n 's/.*the last registered \(-\?[0-9]*\) ms.*/\1/p' <<<"$out")
echo "mirdo-sim: $COUNT modules; mirdo-cli search from the tool namespace"
echo "discovery_$COUNT: found=$found lost=$((COUNT - found)) ms=${ms:-?}"
