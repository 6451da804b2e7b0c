#!/usr/bin/env bash
# mirdo-cli upgrade for many modules against mirdo-sim boot loaders, each in
# its own namespace on one LAN: three at once with one failing its tag check,
# --skip-version, a module that never sends BOOTP timing out alone, the CSV
# report, and the message a user gets when the ports cannot be had.
set -uo pipefail
. "$MIRDO_SOURCE_DIR/tests/netns/harness.sh"
nsh_init
cli=$MIRDO_BIN_DIR/mirdo-cli
sim=$MIRDO_BIN_DIR/mirdo-sim
work=$(mktemp -d /tmp/mirdo-fwup-many.XXXXXX)
chmod 755 "$work"
trap 'nsh_cleanup; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

nsh_topo_lan 3 || { echo "cannot build the namespaces" >&2; exit 1; }
macs=(02AB000000A1 02AB000000A2 02AB000000A3)
ips=(10.70.1.2 10.70.1.3 10.70.1.4)
{ printf 'SIM1'; head -c 30000 /dev/urandom; } > "$work/fw.bin"
tail -c +5 "$work/fw.bin" > "$work/payload.bin"
chmod 644 "$work/fw.bin"
# A catalog that names no tag: the module's own check is what fails here.
cat=$work/none.db
sim_pids=()

start_sims() { # "extra args for module 1" "for 2" "for 3"
  local m
  sim_pids=()
  rm -f "$work"/got-*.bin
  for m in 0 1 2; do
    # A boot loader stopped mid-upgrade has left its address: give it back.
    ip -n "${NS_MODS[m]}" addr replace "${ips[m]}/24" dev eth0
    # shellcheck disable=SC2086
    nsh_spawn "${NS_MODS[m]}" "$sim" --ip "${ips[m]}" --mac "${macs[m]}" --no-catalog --boot \
      --fw-out "$work/got-%1.bin" ${1:-} 2>>"$work/sim$m.log" >/dev/null
    sim_pids+=("$NSH_LAST_PID")
    shift
  done
  for m in 0 1 2; do nsh_wait_udp "${NS_MODS[m]}" 9 "${ips[m]}" || fail "simulator $m did not start"; done
}
stop_sims() { local p; for p in "${sim_pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; }
upgrade() { nsh_exec "$NS_TOOL" "$cli" upgrade "$work/fw.bin" --catalog "$cat" --find-again 15 "$@"; }
# csv_field MAC COLUMN: one field of the report's row for MAC.
csv_field() { awk -F, -v m="$1" -v c="$2" '$1 == m { print $c }' "$work/report.csv"; }

# 1. Three at once, chosen by address, by a list and by MAC; the second's tag
#    differs. The others succeed, the report says which failed and why.
start_sims "" "--fw-tag ABCD" ""
upgrade --device 10.70.1.2,10.70.1.3 --device "02:ab:00:00:00:a3" --countdown 10 --report "$work/report.csv" \
  > "$work/out1" 2> "$work/err1"
rc=$?
[ $rc -eq 1 ] || fail "one failing module: exit $rc, not 1: $(cat "$work/out1" "$work/err1")"
head -1 "$work/report.csv" | tr -d '\r' | grep -qx 'mac,ip,version_before,version_after,status,error,seconds' \
  || fail "report header: $(head -1 "$work/report.csv")"
[ "$(grep -c . "$work/report.csv")" -eq 4 ] || fail "report rows: $(cat "$work/report.csv")"
for i in 0 2; do
  [ "$(csv_field "${macs[i]}" 5)" = upgraded ] || fail "module $i not upgraded: $(cat "$work/report.csv")"
  [ "$(csv_field "${macs[i]}" 3)/$(csv_field "${macs[i]}" 4)" = 1.0.0/1.0.1 ] || fail "module $i versions: $(cat "$work/report.csv")"
  cmp -s "$work/got-${macs[i]}.bin" "$work/payload.bin" || fail "module $i did not get the image without its tag"
done
[ "$(csv_field "${macs[1]}" 5)" = failed ] || fail "the module with the other tag is not failed: $(cat "$work/report.csv")"
csv_field "${macs[1]}" 6 | grep -q 'Firmware does not match' || fail "no reason for the tag failure: $(cat "$work/report.csv")"
[ ! -e "$work/got-${macs[1]}.bin" ] || fail "the module with the other tag received an image"
grep -q "^${macs[0]} 10.70.1.2: entering upgrade state$" "$work/out1" || fail "no stage line: $(cat "$work/out1")"
grep -q "^${macs[0]} 10.70.1.2: transferring$" "$work/out1" || fail "no transfer line: $(cat "$work/out1")"
grep -q "^${macs[0]} 10.70.1.2: upgraded, version 1.0.0 -> 1.0.1$" "$work/out1" || fail "no result line: $(cat "$work/out1")"
grep -q "^MAC  *IP  *BEFORE  *AFTER  *STATUS  *SECONDS  *ERROR$" "$work/out1" || fail "no final table: $(cat "$work/out1")"
stop_sims

# 2. --all with --skip-version: the module already there is left alone; exit 0.
start_sims "--ver 2.0.0" "" ""
upgrade --all --skip-version 2.0.0 --parallel 1 --countdown 10 --report "$work/report.csv" > "$work/out2" 2> "$work/err2"
rc=$?
[ $rc -eq 0 ] || fail "--skip-version: exit $rc: $(cat "$work/out2" "$work/err2")"
[ "$(csv_field "${macs[0]}" 5)" = skipped ] || fail "module at 2.0.0 not skipped: $(cat "$work/report.csv")"
[ ! -e "$work/got-${macs[0]}.bin" ] || fail "a skipped module received an image"
for i in 1 2; do [ "$(csv_field "${macs[i]}" 5)" = upgraded ] || fail "module $i: $(cat "$work/report.csv")"; done
stop_sims

# 3. One module never sends BOOTP: it times out, alone.
start_sims "" "--boot-fault no-bootp" ""
upgrade --all --countdown 4 --report "$work/report.csv" > "$work/out3" 2> "$work/err3"
rc=$?
[ $rc -eq 1 ] || fail "silent module: exit $rc: $(cat "$work/out3" "$work/err3")"
grep -q "^${macs[1]},10.70.1.3,1.0.0,,failed,\"1. Enter upgrade state(Timeout4s,failure)\"," "$work/report.csv" || fail "no time-out for the silent module: $(cat "$work/report.csv")"
for i in 0 2; do [ "$(csv_field "${macs[i]}" 5)" = upgraded ] || fail "module $i: $(cat "$work/report.csv")"; done
stop_sims

# 4. A chosen module that does not answer the search: failed, named.
upgrade --device 10.70.1.9 --search-wait 500 --report "$work/report.csv" > "$work/out4" 2>&1
rc=$?
[ $rc -eq 1 ] && grep -q '10.70.1.9: not found by the search' "$work/out4" || fail "missing module: exit $rc: $(cat "$work/out4")"
grep -q ',10.70.1.9,.*,failed,did not answer the search' "$work/report.csv" || fail "missing module's row: $(cat "$work/report.csv")"

# 5. Without the right to bind ports below 1024: which port, why, and the
#    exact command that fixes it; nothing is searched or sent.
if command -v setpriv > /dev/null; then
  nsh_exec "$NS_TOOL" setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all \
    "$cli" upgrade "$work/fw.bin" --catalog "$cat" --all > "$work/out5" 2> "$work/err5"
  rc=$?
  real=$(readlink -f "$cli")
  [ $rc -eq 1 ] || fail "unprivileged: exit $rc: $(cat "$work/out5" "$work/err5")"
  grep -q '^mirdo-cli upgrade: Cannot use UDP port 9 (upgrade command) on [0-9.]*: Permission denied\.$' "$work/err5" || fail "unprivileged: no port and reason: $(cat "$work/err5")"
  grep -qF "setcap cap_net_bind_service=+ep $real" "$work/err5" || fail "unprivileged: no setcap command: $(cat "$work/err5")"
  [ ! -s "$work/out5" ] || fail "unprivileged: went on: $(cat "$work/out5")"
fi

# 6. Port 67 held by another program: named, with the program.
nsh_spawn "$NS_TOOL" "$cli" tftp-serve --addr 10.70.1.1 --port 67 "$work/fw.bin" > /dev/null 2>&1
holder=$NSH_LAST_PID
nsh_wait_udp "$NS_TOOL" 67 10.70.1.1 || fail "port holder did not start"
upgrade --all > "$work/out6" 2> "$work/err6"
rc=$?
[ $rc -eq 1 ] || fail "port held: exit $rc"
grep -q 'Cannot use UDP port 67 (BOOTP): Address already in use\.' "$work/err6" || fail "port held: no port and reason: $(cat "$work/err6")"
grep -q "held by process [0-9]* ($(readlink -f "$cli"))" "$work/err6" || fail "port held: holder not named: $(cat "$work/err6")"
kill "$holder" 2>/dev/null

# 7. The image guard: a catalog whose family takes another tag refuses the
#    image before anything is searched or sent, naming the file and why.
cp "$MIRDO_BIN_DIR/data.db" "$work/tagged.db"
sqlite3 "$work/tagged.db" "INSERT OR REPLACE INTO option (opt_key, opt_value, opt_caption, opt_type) VALUES ('fw_tag', 'ABCD', 'tag', 'SYS')"
nsh_exec "$NS_TOOL" "$cli" upgrade "$work/fw.bin" --catalog "$work/tagged.db" --all > "$work/out7" 2> "$work/err7"
rc=$?
[ $rc -eq 1 ] || fail "guard: exit $rc"
grep -qx "mirdo-cli upgrade: Firmware: $work/fw.bin carries the tag 'SIM1', but this module family takes 'ABCD' (catalog option fw_tag): not an image for these modules" "$work/err7" \
  || fail "guard: $(cat "$work/err7")"
[ ! -s "$work/out7" ] || fail "guard: went on: $(cat "$work/out7")"
: > "$work/empty.bin"
nsh_exec "$NS_TOOL" "$cli" upgrade "$work/empty.bin" --all > /dev/null 2> "$work/err8"
grep -q "Firmware: $work/empty.bin is shorter than the 4-byte firmware tag plus at least one byte of image: it is empty" "$work/err8" \
  || fail "empty image: $(cat "$work/err8")"

# Usage errors.
upgrade > /dev/null 2>&1; [ $? -eq 2 ] || fail "neither --device nor --all is not a usage error"
upgrade --all --device 10.70.1.2 > /dev/null 2>&1; [ $? -eq 2 ] || fail "--all with --device is not a usage error"
upgrade --device nonsense > /dev/null 2>&1; [ $? -eq 2 ] || fail "a --device that is neither IP nor MAC is not a usage error"

if [ $failures -ne 0 ]; then
  for i in 0 1 2; do echo "--- simulator $i log" >&2; tail -40 "$work/sim$i.log" >&2; done
  exit 1
fi
echo "fwup_many: all passed"
