#!/usr/bin/env bash
# Upgrade of twenty modules at once against one alone, on a lossy link.
# Twenty mirdo-sim boot loaders, each in its own namespace, on one bridged LAN
# with the tool; nftables in the tool's namespace drops 5 % of the datagrams
# it sends and receives. A 1 MiB image. First one module alone (one_s), then
# all twenty with one mirdo-cli upgrade (s), each timed from the start of
# mirdo-cli to its end (search, upgrade, finding the modules again).
# Last line: upgrade_20: s=S one_s=S ratio=R failed=N
# Needs root (network namespaces).
set -u
COUNT=${UPGRADE_COUNT:-20}
LOSS=${UPGRADE_LOSS_PERCENT:-5}
BIN=${MIRDO_BIN_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build-release/bin}
SRC=${MIRDO_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}
. "$SRC/tests/netns/harness.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "upgrade_$COUNT: not measured (network namespaces need root)"; exit 1
fi
nsh_init
work=$(mktemp -d)
trap 'rm -rf "$work"; nsh_cleanup' EXIT

nsh_topo_lan "$COUNT" || { echo "cannot build the namespaces"; exit 1; }
ips=()
for ((i = 0; i < COUNT; i++)); do
  ips+=("10.70.1.$((i + 2))")
  nsh_spawn "${NS_MODS[i]}" "$BIN/mirdo-sim" --ip "${ips[i]}" --mac "$(printf '02AB0000%04X' $((i + 1)))" \
    --no-catalog --boot --quiet > /dev/null 2>> "$work/sim.log"
done
# (nsh_wait_udp counts with its own i: another name here.)
for ((m = 0; m < COUNT; m++)); do
  nsh_wait_udp "${NS_MODS[m]}" 9 "${ips[m]}" || { echo "mirdo-sim $m did not start"; cat "$work/sim.log"; exit 1; }
done
nsh_exec "$NS_TOOL" nft -f - <<NFT || { echo "nftables rules failed"; exit 1; }
table inet mirdo_loss {
  chain in { type filter hook input priority 0; iifname "eth0" meta l4proto udp numgen random mod 100 < $LOSS drop; }
  chain out { type filter hook output priority 0; oifname "eth0" meta l4proto udp numgen random mod 100 < $LOSS drop; }
}
NFT
{ printf 'SIM1'; head -c $((1024 * 1024)) /dev/urandom; } > "$work/fw.bin"

# run NAME DEVICES: seconds of one mirdo-cli upgrade; its report in $work/NAME.csv
run() {
  local name=$1 devices=$2 t0 t1
  t0=$(date +%s.%N)
  nsh_exec "$NS_TOOL" "$BIN/mirdo-cli" upgrade "$work/fw.bin" --device "$devices" --search-wait 10000 \
    --report "$work/$name.csv" > "$work/$name.out" 2>&1
  t1=$(date +%s.%N)
  echo "$t0 $t1" | awk '{ printf "%.1f", $2 - $1 }'
}

one_s=$(run one "${ips[0]}")
one_failed=$(awk -F, 'NR > 1 && $5 != "upgraded"' "$work/one.csv" 2>/dev/null | grep -c .)
all=$(IFS=,; echo "${ips[*]}")
s=$(run all "$all")
failed=$(awk -F, 'NR > 1 && $5 != "upgraded"' "$work/all.csv" 2>/dev/null | grep -c .)
[ -f "$work/all.csv" ] || failed=$COUNT
slowest=$(awk -F, 'NR > 1 { if ($7 > m) m = $7 } END { print m + 0 }' "$work/all.csv" 2>/dev/null)
ratio=$(awk -v a="$s" -v b="$one_s" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
echo "mirdo-sim: $COUNT boot loaders on one LAN, $LOSS % of UDP datagrams dropped at the tool; 1 MiB image"
echo "one module alone: ${one_s} s (failed $one_failed); $COUNT at once: ${s} s, slowest module ${slowest} s"
if [ "$failed" -ne 0 ]; then
  echo "--- failures"; grep -v ',upgraded,' "$work/all.csv"; tail -20 "$work/all.out"
fi
echo "upgrade_$COUNT: s=$s one_s=$one_s ratio=$ratio failed=$failed"
