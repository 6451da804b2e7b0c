#!/usr/bin/env bash
# The namespace harness itself, with mirdo-sim and mirdo-cli: a shared LAN
# behind two tool adapters, and the cleanup after a run that fails.
set -u
. "$MIRDO_SOURCE_DIR/tests/netns/harness.sh"
nsh_init
BIN=$MIRDO_BIN_DIR
fail() { echo "FAIL: $*" >&2; exit 1; }

# A run that fails half-way leaves nothing behind.
sub_out=$( nsh_init; echo "$NSH_PREFIX"; t=$(nsh_ns t) && echo "$t" && ip netns list | grep -c "^$t" &&
           nsh_spawn "$t" sleep 60 >/dev/null; false ) && fail "the failing subshell succeeded"
sub_prefix=$(sed -n 1p <<<"$sub_out")
[ -n "$sub_prefix" ] && [ "$sub_prefix" != "$NSH_PREFIX" ] || fail "the subshell had no prefix of its own: '$sub_out'"
[ "$(sed -n 3p <<<"$sub_out")" = 1 ] || fail "the subshell made no namespace: '$sub_out'"
ip netns list | grep -q "^$sub_prefix" && fail "a namespace survived its run"

nsh_topo_shared_lan || fail "topology"
nsh_spawn "$NS_MOD1" "$BIN/mirdo-sim" --ip 10.70.1.2 --name one --no-catalog 2>/dev/null
nsh_spawn "$NS_MOD2" "$BIN/mirdo-sim" --ip 10.70.2.2 --name two --no-catalog 2>/dev/null
nsh_wait_udp "$NS_MOD1" 48899 10.70.1.2 || fail "sim one did not bind"
nsh_wait_udp "$NS_MOD2" 48899 10.70.2.2 || fail "sim two did not bind"

out=$(nsh_exec "$NS_TOOL" "$BIN/mirdo-cli" search --wait 500 --verbose 2>"${TMPDIR:-/tmp}/nsh$$.log")
rc=$?
log=$(cat "${TMPDIR:-/tmp}/nsh$$.log"); rm -f "${TMPDIR:-/tmp}/nsh$$.log"
[ $rc -eq 0 ] || fail "search exit $rc: $out $log"
# Module one hears both broadcasts and answers on both adapters: listed once.
[ "$(grep -c '^10\.70\.1\.2 ' <<<"$out")" -eq 1 ] || fail "module one not listed exactly once: $out"
[ "$(grep -c '^10\.70\.2\.2 ' <<<"$out")" -eq 1 ] || fail "module two not listed once: $out"
grep -q '10.70.1.1:48899 <- 10.70.1.2:48899' <<<"$log" || fail "no answer on the first adapter: $log"
grep -q '10.70.2.1:48899 <- 10.70.1.2:48899' <<<"$log" || fail "no answer on the second adapter: $log"

reply=$(nsh_exec "$NS_TOOL" "$BIN/mirdo-cli" send --device 10.70.2.2 --wait 300 AT+TCPTO) || fail "send: $reply"
grep -q '^+OK=300$' <<<"$reply" || fail "unexpected reply: $reply"
echo "ok"
