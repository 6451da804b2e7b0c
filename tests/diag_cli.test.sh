#!/usr/bin/env bash
# mirdo-cli diag: writes the diagnostics file with each section, to standard
# output without -o; an unwritable file fails with the reason; a wrong
# argument prints the usage.
set -uo pipefail
cli=$MIRDO_BIN_DIR/mirdo-cli
work=$(mktemp -d /tmp/mirdo-diag-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$cli" diag -o "$work/diag.txt" > "$work/out" 2> "$work/err" || fail "diag -o exited $?: $(cat "$work/err")"
for s in '[Program]' '[Local addresses]' '[Port owners]' '[Firewall]' '[Log]' '[Cfg.ini]' \
         'UDP 48899:' 'UDP 67:' 'UDP 69:' 'Qt: ' '127.0.0.1/255.0.0.0'; do
  grep -qF -- "$s" "$work/diag.txt" || fail "diag file lacks '$s'"
done
grep -qF "$work/diag.txt" "$work/out" || fail "no word of where the file went"

"$cli" diag > "$work/stdout" 2>/dev/null || fail "diag to stdout failed"
grep -qF '[Firewall]' "$work/stdout" || fail "stdout lacks the report"

"$cli" diag -o "$work/no/such/dir/diag.txt" > /dev/null 2> "$work/err2"
rc=$?
[ "$rc" = 1 ] || fail "unwritable file: exit $rc, want 1"
grep -q "cannot write .*no/such/dir/diag.txt: ." "$work/err2" || fail "no reason given: $(cat "$work/err2")"
[ ! -e "$work/no/such/dir/diag.txt" ] || fail "file appeared"

"$cli" diag --bogus > /dev/null 2> "$work/err3"
rc=$?
[ "$rc" = 2 ] || fail "bad argument: exit $rc, want 2"
grep -q '^Usage: mirdo-cli diag' "$work/err3" || fail "no usage line"
"$cli" diag --help | head -1 | grep -q '^Usage: mirdo-cli diag' || fail "--help lacks the usage line"

[ "$failures" = 0 ] && echo "diag_cli: all passed"
exit $((failures > 0))
