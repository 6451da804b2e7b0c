#!/usr/bin/env bash
# Many modules at once: 1,000 simulated modules (one mirdo-sim serving 1,000
# addresses in one namespace) on a LAN with the tool, default intervals.
#   inventory_1000: 10 commands read from every module, from the search's end
#                   to the last row; lost = modules without every value.
#   apply_1000:     a 3-command profile with a per-module name (from a CSV)
#                   compared, written and read back on every module; failed =
#                   modules not ending as the profile says.
# Both times are what mirdo-cli reports after its search ("N ms after the search").
# Last line: apply_1000: ms=MS failed=N
# Needs root (network namespaces).
set -u
COUNT=${FLEET_COUNT:-1000}
BIN=${MIRDO_BIN_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-release/bin}
SRC=${MIRDO_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
. "$SRC/tests/netns/harness.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "apply_$COUNT: not measured (network namespaces need root)"; exit 1
fi
nsh_init
work=$(mktemp -d)
trap 'rm -rf "$work"; nsh_cleanup' EXIT

tool=$(nsh_ns tool) && mods=$(nsh_ns mods) || { echo "cannot make the namespaces"; exit 1; }
nsh_link "$tool" eth0 10.80.0.1/16 "$mods" eth0 10.80.0.2/16 || { echo "cannot link the namespaces"; exit 1; }
nsh_addr_range "$mods" eth0 10.80.1.1 "$COUNT" 16 || { echo "cannot add the addresses"; exit 1; }
last=$(awk -v n="$COUNT" 'BEGIN { v = 1 + n - 1; printf "10.80.%d.%d", 1 + int(v / 256), v % 256 }')
# Enough socket buffer for a thousand answers arriving at once.
for ns in "$tool" "$mods"; do
  nsh_exec "$ns" sysctl -qw net.core.rmem_default=4194304 net.core.rmem_max=4194304 2>/dev/null
done
nsh_spawn "$mods" "$BIN/mirdo-sim" --first 10.80.1.1 --count "$COUNT" --catalog "$BIN/data.db" --quiet \
  >/dev/null 2>"$work/sim.log"
nsh_wait_udp "$mods" 48899 "$last" 300 || { echo "mirdo-sim did not start"; cat "$work/sim.log"; exit 1; }

words=VER,MID,USER,WEBPORT,WANN,DNS,UART,UARTFT,TCPTO,RSTIM
nsh_exec "$tool" "$BIN/mirdo-cli" inventory --all --commands "$words" --search-wait 4000 -o "$work/inv.csv" \
  2>"$work/inv.err"
inv_ms=$(sed -n 's/.* \([0-9]*\) ms after the search$/\1/p' "$work/inv.err" | tail -1)
rows=$(($(grep -c . "$work/inv.csv" 2>/dev/null || echo 1) - 1))
read_ok=$(tr -d '\r' <"$work/inv.csv" 2>/dev/null | grep -c ',read,$')
lost=$((COUNT - read_ok))
echo "mirdo-sim: $COUNT modules on one LAN; default interval and resends"
echo "inventory: $rows rows, $read_ok read in full ($(cat "$work/inv.err" | tail -1))"
echo "inventory_$COUNT: ms=${inv_ms:-0} lost=$lost"

# Per-module names from the inventory's MACs.
{ echo "mac,name"; awk -F, 'NR > 1 { printf "%s,cab-%04d\n", $2, NR - 1 }' "$work/inv.csv"; } >"$work/values.csv"
printf 'AT+MID=${name}\r\nAT+TCPTO=299\r\nAT+UART=57600,8,NONE,1,NFC\r\n' >"$work/profile.txt"
nsh_exec "$tool" "$BIN/mirdo-cli" profile apply "$work/profile.txt" --all --values "$work/values.csv" --search-wait 4000 \
  --report "$work/report.csv" >"$work/apply.out" 2>"$work/apply.err"
apply_ms=$(sed -n 's/.* \([0-9]*\) ms after the search$/\1/p' "$work/apply.err" | tail -1)
changed=$(awk -F, 'NR > 1 && $7 == "changed"' "$work/report.csv" 2>/dev/null | grep -c .)
failed=$((COUNT - changed))
echo "apply: $changed changed and read back ($(tail -1 "$work/apply.err"))"
if [ "$failed" -ne 0 ]; then
  echo "--- not changed"; awk -F, 'NR > 1 && $7 != "changed"' "$work/report.csv" | head -5
fi
echo "apply_$COUNT: ms=${apply_ms:-0} failed=$failed"
