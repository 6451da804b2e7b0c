#!/usr/bin/env bash
# mirdo-cli inventory and profile save|diff|apply against three simulated
# modules, each in its own namespace on one LAN with the tool. What each
# module received is counted in its simulator's log: an apply writes only the
# commands that differ, a second apply writes nothing; values come from a CSV
# (a module without a row is skipped) or an address range; a changed address
# is written last and, after the restart, the module is found again by its
# MAC at its new address; a module that stops answering mid-apply fails alone.
# Profiles in UTF-16 (the export's own file) and GB18030.
set -uo pipefail
. "$MIRDO_SOURCE_DIR/tests/netns/harness.sh"
nsh_init
cli=$MIRDO_BIN_DIR/mirdo-cli
sim=$MIRDO_BIN_DIR/mirdo-sim
work=$(mktemp -d /tmp/mirdo-fleet.XXXXXX)
trap 'nsh_cleanup; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

nsh_topo_lan 3 || { echo "cannot build the namespaces" >&2; exit 1; }
macs=(02AB000000A1 02AB000000A2 02AB000000A3)
ips=(10.70.1.2 10.70.1.3 10.70.1.4)
sim_pids=(0 0 0)
start_sim() { # INDEX EXTRA-ARGS...
  local m=$1; shift
  nsh_spawn "${NS_MODS[m]}" "$sim" --ip "${ips[m]}" --mac "${macs[m]}" --take-wann "$@" 2>>"$work/sim$m.log" >/dev/null
  sim_pids[m]=$NSH_LAST_PID
  nsh_wait_udp "${NS_MODS[m]}" 48899 "${ips[m]}" || fail "simulator $m did not start"
}
start_sim 0
start_sim 1 --set UART=9600,8,NONE,1,NFC --set TCPTO=120
start_sim 2
cli_run() { nsh_exec "$NS_TOOL" "$cli" "$@" --interval 200 --resend 1; }
# sets M WORD: how many set commands AT+WORD= module M has received so far.
sets() { grep -c " <- 10\.70\.1\.1:[0-9]* AT+$2=" "$work/sim$1.log"; }
# field FILE MAC COLUMN-NAME: one field of a CSV row (quoted fields allowed).
field() {
  awk -v m="$2" -v c="$3" '
    function split_csv(line, out,   n, i, ch, q, f) {
      n = 0; f = ""; q = 0
      for (i = 1; i <= length(line); i++) {
        ch = substr(line, i, 1)
        if (q) { if (ch == "\"") { if (substr(line, i + 1, 1) == "\"") { f = f ch; i++ } else q = 0 } else f = f ch }
        else if (ch == "\"") q = 1
        else if (ch == ",") { out[++n] = f; f = "" }
        else if (ch != "\r") f = f ch
      }
      out[++n] = f
      return n
    }
    { n = split_csv($0, f) }
    NR == 1 { for (i = 1; i <= n; i++) col[f[i]] = i; next }
    f[col["mac"]] == m { print f[col[c]] }' "$1"
}
utf16() { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE; }

# 1. Inventory of every module: one row each with the commands' values.
cli_run inventory --commands uart,MID,TCPTO --search-wait 1000 -o "$work/inv.csv" 2>"$work/inv.err"
rc=$?
[ $rc -eq 0 ] || fail "inventory: exit $rc: $(cat "$work/inv.err")"
head -1 "$work/inv.csv" | tr -d '\r' | grep -qx 'ip,mac,name,version,local,UART,MID,TCPTO,status,error' \
  || fail "inventory header: $(head -1 "$work/inv.csv")"
[ "$(grep -c . "$work/inv.csv")" -eq 4 ] || fail "inventory rows: $(cat "$work/inv.csv")"
[ "$(field "$work/inv.csv" "${macs[1]}" TCPTO)" = 120 ] || fail "inventory value: $(cat "$work/inv.csv")"
[ "$(field "$work/inv.csv" "${macs[1]}" local)" = 10.70.1.1 ] || fail "inventory local: $(cat "$work/inv.csv")"
[ "$(field "$work/inv.csv" "${macs[0]}" status)" = read ] || fail "inventory status: $(cat "$work/inv.csv")"

# 2. Save the first module's settings: the export's file, UTF-16 with a mark.
cli_run profile save --device "${ips[0]}" UART MID TCPTO -o "$work/saved.txt" >/dev/null 2>"$work/save.err" \
  || fail "profile save: $(cat "$work/save.err")"
[ "$(head -c 2 "$work/saved.txt" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "saved profile has no UTF-16 mark"

# 3. Diff: exactly the commands that differ, per module, module -> profile.
cli_run profile diff "$work/saved.txt" --all --search-wait 1000 >"$work/diff.out" 2>"$work/diff.err"
rc=$?
[ $rc -eq 1 ] || fail "diff with a difference: exit $rc: $(cat "$work/diff.out" "$work/diff.err")"
grep -qx "${macs[0]} ${ips[0]}: unchanged (3 command(s) as the profile says)" "$work/diff.out" || fail "diff m0: $(cat "$work/diff.out")"
grep -qx "${macs[1]} ${ips[1]}: 2 command(s) differ" "$work/diff.out" || fail "diff m1: $(cat "$work/diff.out")"
grep -qx "  UART: 9600,8,NONE,1,NFC -> 115200,8,NONE,1,NFC" "$work/diff.out" || fail "diff UART: $(cat "$work/diff.out")"
grep -qx "  TCPTO: 120 -> 300" "$work/diff.out" || fail "diff TCPTO: $(cat "$work/diff.out")"
[ "$(grep -c '^  ' "$work/diff.out")" -eq 2 ] || fail "diff lists more than the differences: $(cat "$work/diff.out")"
for m in 0 1 2; do [ "$(grep -c ' AT+[A-Z]*=' "$work/sim$m.log")" -eq 0 ] || fail "diff wrote to module $m"; done

# 4. Apply with per-module names from a CSV; the third module has no row.
printf '# cabinet 3\r\nAT+UART=115200,8,NONE,1,NFC\r\nAT+TCPTO=300\r\nAT+MID=${name}\r\n' | utf16 >"$work/cab.txt"
printf 'mac,ip,name\r\n%s,%s,north\r\n02:ab:00:00:00:a2,%s,"south"\r\n' "${macs[0]}" "${ips[0]}" "${ips[1]}" >"$work/values.csv"
apply_cab() { cli_run profile apply "$work/cab.txt" --all --search-wait 1000 --values "$work/values.csv" --report "$work/$1"; }
talked2=$(grep -c ' <- 10\.70\.1\.1:[0-9]* AT+' "$work/sim2.log")
apply_cab r1.csv >"$work/a1.out" 2>"$work/a1.err"
rc=$?
[ $rc -eq 0 ] || fail "apply: exit $rc: $(cat "$work/a1.out" "$work/a1.err")"
head -1 "$work/r1.csv" | tr -d '\r' | grep -qx 'mac,ip_before,ip_after,changed,unchanged,failed,status,error,seconds' \
  || fail "report header: $(head -1 "$work/r1.csv")"
[ "$(field "$work/r1.csv" "${macs[0]}" changed)/$(field "$work/r1.csv" "${macs[0]}" unchanged)" = "MID/UART TCPTO" ] \
  || fail "m0 report: $(cat "$work/r1.csv")"
[ "$(field "$work/r1.csv" "${macs[1]}" changed)/$(field "$work/r1.csv" "${macs[1]}" status)" = "UART TCPTO MID/changed" ] \
  || fail "m1 report: $(cat "$work/r1.csv")"
[ "$(field "$work/r1.csv" "${macs[2]}" status)" = skipped ] || fail "m2 not skipped: $(cat "$work/r1.csv")"
field "$work/r1.csv" "${macs[2]}" error | grep -q 'no row in' || fail "m2 skip reason: $(cat "$work/r1.csv")"
[ "$(sets 0 MID)$(sets 0 UART)$(sets 0 TCPTO)" = 100 ] || fail "m0 got other writes than MID: $(grep ' AT+' "$work/sim0.log")"
[ "$(sets 1 MID)$(sets 1 UART)$(sets 1 TCPTO)" = 111 ] || fail "m1 writes: $(grep ' AT+' "$work/sim1.log")"
[ "$(grep -c ' <- 10\.70\.1\.1:[0-9]* AT+' "$work/sim2.log")" -eq "$talked2" ] || fail "the skipped module was talked to"
grep -q 'AT+MID=south\\r\\n' "$work/sim1.log" || fail "m1 did not get its own name"
# A second apply finds nothing to do and writes nothing.
apply_cab r2.csv >"$work/a2.out" 2>&1 || fail "second apply: $(cat "$work/a2.out")"
[ "$(sets 0 MID)$(sets 1 MID)$(sets 1 UART)" = 111 ] || fail "the second apply wrote again"
[ "$(field "$work/r2.csv" "${macs[1]}" status)" = unchanged ] || fail "second apply: $(cat "$work/r2.csv")"

# 5. A GB18030 profile (made on a Chinese Windows system): its comments and
#    ASCII values are read; a Chinese value is refused with its line (the
#    network link carries ASCII only), and so is one that a CSV row brings.
printf '# 泵站 一号柜\r\nAT+MID=pump-${name}\r\n' | iconv -f UTF-8 -t GB18030 >"$work/gbk.txt"
cli_run profile apply "$work/gbk.txt" --device "${macs[0]}" --values "$work/values.csv" >"$work/gbk.out" 2>&1 \
  || fail "GB18030 profile: $(cat "$work/gbk.out")"
grep -qx "${macs[0]} ${ips[0]}: changed MID, read back" "$work/gbk.out" || fail "GB18030 apply: $(cat "$work/gbk.out")"
grep -q 'AT+MID=pump-north\\r\\n' "$work/sim0.log" || fail "GB18030 profile: the value did not arrive"
printf '# 泵站\r\nAT+MID=${name}\r\nAT+USER=管理员,admin\r\n' | iconv -f UTF-8 -t GB18030 >"$work/gbk2.txt"
cli_run profile apply "$work/gbk2.txt" --device "${macs[0]}" --values "$work/values.csv" >"$work/gbk2.out" 2>&1
rc=$?
[ $rc -eq 2 ] || fail "a Chinese value: exit $rc: $(cat "$work/gbk2.out")"
grep -q 'line 3: USER: characters other than printable ASCII' "$work/gbk2.out" || fail "Chinese value: $(cat "$work/gbk2.out")"
printf 'mac,name\r\n%s,泵站\r\n' "${macs[0]}" >"$work/cn.csv"
before=$(sets 0 MID)
cli_run profile apply "$work/gbk.txt" --device "${macs[0]}" --values "$work/cn.csv" --report "$work/cn.csv.out" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a Chinese value from the CSV did not fail"
field "$work/cn.csv.out" "${macs[0]}" error | grep -q 'other than printable ASCII' || fail "CSV value: $(cat "$work/cn.csv.out")"
[ "$(sets 0 MID)" -eq "$before" ] || fail "a value the link cannot carry was sent"

# 6. Faults of the profile are named with their line; nothing is sent.
printf 'AT+UART=9600,8,NONE,1,NFC\nAT+NOSUCH=1\nAT+MID=${room}\n' >"$work/bad.txt"
before=$(grep -c ' AT+' "$work/sim0.log")
cli_run profile apply "$work/bad.txt" --device "${ips[0]}" --values "$work/values.csv" >"$work/bad.out" 2>&1
rc=$?
[ $rc -eq 2 ] || fail "faulty profile: exit $rc"
grep -q 'line 2: the catalog has no command NOSUCH' "$work/bad.out" || fail "unknown command: $(cat "$work/bad.out")"
grep -q 'line 3: no column fills ${room}' "$work/bad.out" || fail "unknown placeholder: $(cat "$work/bad.out")"
[ "$(grep -c ' AT+' "$work/sim0.log")" -eq "$before" ] || fail "a faulty profile reached a module"

# 7. New addresses from a range, restart: the address goes last, the modules
#    are found again by MAC at their new addresses and read back there.
printf 'AT+WANN=STATIC,${ip},255.255.255.0,10.70.1.1\nAT+TCPTO=301\n' >"$work/addr.txt"
cli_run profile apply "$work/addr.txt" --device "${ips[1]},${macs[0]}" --ip-range 10.70.1.52 --restart --find-again 10 \
  --report "$work/r3.json" >"$work/addr.out" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "address change: exit $rc: $(cat "$work/addr.out")"
grep -qx "${macs[1]} ${ips[1]}: changed TCPTO WANN, read back, now at 10.70.1.52" "$work/addr.out" \
  || fail "m1 not followed to its new address: $(cat "$work/addr.out")"
grep -qx "${macs[0]} ${ips[0]}: changed TCPTO WANN, read back, now at 10.70.1.53" "$work/addr.out" \
  || fail "m0 not followed to its new address: $(cat "$work/addr.out")"
for m in 0 1; do
  order=$(grep ' <- 10\.70\.1\.1:' "$work/sim$m.log" | grep -o ' AT+\(TCPTO\|WANN\)=' | tail -2 | tr -d ' \n')
  [ "$order" = "AT+TCPTO=AT+WANN=" ] || fail "module $m: the address was not written last: $order"
  grep -q '10\.70\.1\.5[23]:48899 <- 10\.70\.1\.1:[0-9]* AT+WANN\\r\\n' "$work/sim$m.log" \
    || fail "module $m was not read back at its new address"
done
grep -q '"ip_after": "10.70.1.52"' "$work/r3.json" || fail "JSON report: $(cat "$work/r3.json")"

# 7b. A module that keeps its address is read back first, then restarted.
printf 'AT+TCPTO=302\n' >"$work/keep.txt"
cli_run profile apply "$work/keep.txt" --device 10.70.1.53 --restart >"$work/keep.out" 2>&1 \
  || fail "restart without a new address: $(cat "$work/keep.out")"
seq=$(grep ' <- 10\.70\.1\.1:' "$work/sim0.log" | grep -o ' AT+\(TCPTO=302\|TCPTO\\r\|Z\\r\)' | tail -3 | tr -d ' \n')
[ "$seq" = 'AT+TCPTO=302AT+TCPTO\rAT+Z\r' ] || fail "write, read back, restart: $seq"

# 8. A module that stops answering mid-apply fails alone; the others change.
kill "${sim_pids[2]}"; wait "${sim_pids[2]}" 2>/dev/null
start_sim 2 --mute-after 3
printf 'AT+UART=57600,8,NONE,1,NFC\nAT+TCPTO=300\nAT+MID=cabinet\n' >"$work/mute.txt"
cli_run profile apply "$work/mute.txt" --device 10.70.1.52,10.70.1.53,"${ips[2]}" --report "$work/r4.csv" >"$work/mute.out" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "a silent module: exit $rc: $(cat "$work/mute.out")"
[ "$(field "$work/r4.csv" "${macs[2]}" status)" = failed ] || fail "the silent module: $(cat "$work/r4.csv")"
field "$work/r4.csv" "${macs[2]}" error | grep -q 'UART: timed out' || fail "no reason: $(cat "$work/r4.csv")"
for m in 0 1; do [ "$(field "$work/r4.csv" "${macs[m]}" status)" = changed ] || fail "module $m: $(cat "$work/r4.csv")"; done

[ $failures -eq 0 ] && echo "fleet_cli: all checks passed"
exit $((failures > 0))
