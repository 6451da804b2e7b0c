#!/usr/bin/env bash
# mirdo-cli upgrade against mirdo-sim's boot loader in network namespaces:
# exit 0 only when the module got the image; the stages and a progress line
# are printed; a wrong tag and a file under 4 bytes fail.
set -uo pipefail
. "$MIRDO_SOURCE_DIR/tests/netns/harness.sh"
nsh_init
cli=$MIRDO_BIN_DIR/mirdo-cli
sim=$MIRDO_BIN_DIR/mirdo-sim
work=$(mktemp -d /tmp/mirdo-fwup-cli.XXXXXX)
trap 'nsh_cleanup; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

nsh_topo_single || { echo "cannot build the namespaces" >&2; exit 1; }
mac=02AB000000C1
{ printf 'SIM1'; head -c 20000 /dev/urandom; } > "$work/fw.bin"
tail -c +5 "$work/fw.bin" > "$work/payload.bin"

start_sim() { # extra args
  nsh_spawn "$NS_MOD1" "$sim" --ip 10.70.1.2 --mac "$mac" --no-catalog --boot \
    --fw-out "$work/got-%1.bin" "$@" 2>>"$work/sim.log" >/dev/null
  nsh_wait_udp "$NS_MOD1" 9 10.70.1.2 || fail "simulator did not start"
}
stop_sim() { kill "$NSH_LAST_PID" 2>/dev/null; wait "$NSH_LAST_PID" 2>/dev/null; }

# A whole upgrade.
start_sim
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "02 AB 00 00 00 C1" --ip 10.70.1.2 --countdown 10 "$work/fw.bin" \
  > "$work/out1" 2> "$work/err1"
rc=$?
[ $rc -eq 0 ] || fail "upgrade exited $rc: $(cat "$work/out1" "$work/err1")"
grep -q '^stage 3: 3. Transfer the file(success)$' "$work/out1" || fail "no stage 3 success line: $(cat "$work/out1")"
grep -q '^progress: 20000/20000 bytes (100%)$' "$work/out1" || fail "no final progress line: $(cat "$work/out1")"
grep -q 'upgrade succeeded' "$work/out1" || fail "no success line"
for _ in $(seq 30); do [ -f "$work/got-$mac.bin" ] && break; sleep 0.1; done
cmp -s "$work/got-$mac.bin" "$work/payload.bin" || fail "the module's image differs from the file without its tag"
stop_sim

# The module's tag differs: stage 2 fails, exit 1.
start_sim --fw-tag ABCD
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "$mac" --ip 10.70.1.2 --countdown 10 "$work/fw.bin" > "$work/out2" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "wrong tag: exit $rc"
grep -q 'stage 2: 2. Verify upgrade info(Firmware does not match) \[failed\]' "$work/out2" || fail "no tag failure: $(cat "$work/out2")"
stop_sim

# A file under 4 bytes does not start; bad arguments are usage errors.
printf 'SIM' > "$work/short.bin"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "$mac" --ip 10.70.1.2 "$work/short.bin" > "$work/out3" 2>&1
rc=$?
[ $rc -eq 1 ] && grep -q 'shorter than the 4-byte firmware tag' "$work/out3" || fail "3-byte file: exit $rc: $(cat "$work/out3")"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac 02AB000000 --ip 10.70.1.2 "$work/fw.bin" > /dev/null 2>&1
[ $? -eq 2 ] || fail "short MAC is not a usage error"
# The reasons are the upgrade window's texts, naming the field; nothing is started.
printf 'SIM1' > "$work/tag.bin"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "$mac" --ip 10.70.1.2 "$work/tag.bin" > "$work/out4" 2> "$work/err4"
rc=$?
[ $rc -eq 1 ] && grep -q "^mirdo-cli upgrade: Firmware: $work/tag.bin is shorter than the 4-byte firmware tag plus at least one byte of image$" "$work/err4" \
  || fail "4-byte file: exit $rc: $(cat "$work/out4" "$work/err4")"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac 02AB000000 --ip 10.70.1.2 "$work/fw.bin" > /dev/null 2> "$work/err5"
grep -q "^mirdo-cli upgrade: Device MAC: '02AB000000' is not 12 hexadecimal digits$" "$work/err5" || fail "short MAC: $(cat "$work/err5")"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "$mac" --ip 10.70.1.2 --local 10.70.1.300 "$work/fw.bin" > /dev/null 2> "$work/err6"
rc=$?
[ $rc -eq 2 ] && grep -q "^mirdo-cli upgrade: Local IP: '10.70.1.300' is not an IPv4 address$" "$work/err6" \
  || fail "bad local address: exit $rc: $(cat "$work/err6")"
nsh_exec "$NS_TOOL" "$cli" upgrade --mac "$mac" --ip 10.70.1 "$work/fw.bin" > /dev/null 2>&1
[ $? -eq 2 ] || fail "bad address is not a usage error"

if [ $failures -ne 0 ]; then
  echo "--- simulator log" >&2; cat "$work/sim.log" >&2
  exit 1
fi
echo "fwup_cli: all passed"
