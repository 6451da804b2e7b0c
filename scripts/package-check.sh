#!/usr/bin/env bash
# Checks the Debian package made from an already built tree (no second build):
# packs the tree with its own CPack set-up, then lintian, desktop-file-validate
# and appstreamcli on it, its file list, and the programs of the tree extracted
# from it, which must run and find their catalog wherever the tree lies.
#   scripts/package-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: package-check.sh BUILD_DIR}" && pwd)
start=$SECONDS
work=$(mktemp -d -t mirdo-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

app_id=$(sed -n 's/^#define MIRDO_APP_ID "\(.*\)"$/\1/p' "$build/src/generated/mirdo_version.h")
version=$(sed -n 's/^#define MIRDO_VERSION_STR "\(.*\)"$/\1/p' "$build/src/generated/mirdo_version.h")
[ -n "$app_id" ] && [ -n "$version" ] || { echo "FAIL: no version header in $build" >&2; exit 1; }

# The package, from the tree as built.
if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack" >&2
  exit 1
fi
deb=$(ls "$work"/out/mirdo_*.deb)
ok "built $(basename "$deb") in $((SECONDS - start)) s"

# Its control data.
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && ok "version $version" || fail "package version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libcap2-bin libqt6core6 libqt6widgets6 libqt6network6 libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins libc6; do
  [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *cap_net_bind_service* ]] || fail "the description does not say that the programs get cap_net_bind_service"
dpkg-deb -I "$deb" postinst >"$work/postinst" || fail "no postinst"
grep -q '^    for program in mirdo mirdo-cli; do$' "$work/postinst" || fail "postinst does not name mirdo and mirdo-cli"
grep -q 'setcap cap_net_bind_service=+ep' "$work/postinst" || fail "postinst does not run setcap"

# Every file an installed program needs.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/mirdo /usr/bin/mirdo-cli /usr/bin/mirdo-sim
  /usr/share/mirdo/data.db
  "/usr/share/applications/$app_id.desktop"
  "/usr/share/metainfo/$app_id.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  /usr/share/man/man1/mirdo.1.gz /usr/share/man/man1/mirdo-cli.1.gz /usr/share/man/man1/mirdo-sim.1.gz
  /usr/share/bash-completion/completions/mirdo-cli
  /usr/share/doc/mirdo/copyright /usr/share/doc/mirdo/changelog.gz
  /usr/lib/mirdo/plugins/terminal.so
)
for size in 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
missing=0
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/files" || { fail "the package lacks $f"; missing=1; }
done
[ $missing = 0 ] && ok "all ${#expected[@]} files in the package"

# Debian's own checks.
if lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian" 2>&1; then
  ok "lintian: no errors ($(grep -c '^W:' "$work/lintian" || true) warnings)"
else
  cat "$work/lintian" >&2
  fail "lintian reports errors"
fi
grep '^[EW]:' "$work/lintian" || true

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" && ok "desktop-file-validate" \
  || fail "desktop-file-validate"
# Our id's top-level domain is not one the validator knows; that note alone is allowed.
appstreamcli validate --no-net --strict --override=cid-maybe-not-rdns=pedantic \
    "$root/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream" 2>&1 && ok "appstreamcli validate" \
  || { cat "$work/appstream" >&2; fail "appstreamcli validate"; }
file "$root/usr/share/icons/hicolor/256x256/apps/$app_id.png" | grep -q '256 x 256' || fail "the 256 icon is not 256 x 256"

# The postinst, run on the extracted tree, gives the two programs the right to
# bind the upgrade's ports; a normal user then serves TFTP on port 69.
sed "s|/usr/bin/|$root/usr/bin/|g" "$work/postinst" >"$work/postinst.tree"
if ! sh "$work/postinst.tree" configure 2>"$work/postinst.err"; then
  fail "postinst failed: $(cat "$work/postinst.err")"
elif [ "$(id -u)" != 0 ]; then
  grep -q 'could not give mirdo-cli' "$work/postinst.err" && ok "postinst without root: warns and goes on" \
    || fail "postinst without root said: $(cat "$work/postinst.err")"
else
  for program in mirdo mirdo-cli; do
    getcap "$root/usr/bin/$program" | grep -q 'cap_net_bind_service=ep' \
      || fail "postinst left $program without cap_net_bind_service: $(getcap "$root/usr/bin/$program")"
  done
  [ -z "$(getcap "$root/usr/bin/mirdo-sim")" ] || fail "mirdo-sim got a capability"
  # A normal user (nobody) binds TFTP's port 69 on a loopback address of its
  # own and serves one transfer; a copy without the capability may not bind.
  chmod 755 "$work"
  printf 'MIRDOFWIMAGE' >"$work/image.bin"
  chmod 644 "$work/image.bin"
  addr=127.$((RANDOM % 200 + 20)).$((RANDOM % 250 + 1)).$((RANDOM % 250 + 1))
  as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
  mkdir -m 755 "$work/nocap" && cp "$root/usr/bin/mirdo-cli" "$work/nocap/"
  if as_nobody "$work/nocap/mirdo-cli" tftp-serve --addr "$addr" --port 69 --count 1 "$work/image.bin" \
      >/dev/null 2>&1 </dev/null; then
    fail "a copy without the capability served port 69 as nobody"
  fi
  as_nobody "$root/usr/bin/mirdo-cli" tftp-serve --addr "$addr" --port 69 --count 1 "$work/image.bin" \
    >"$work/serve.out" 2>&1 </dev/null &
  server=$!
  for _ in $(seq 100); do
    grep -q '^listening' "$work/serve.out" && break
    kill -0 $server 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "^listening $addr:69" "$work/serve.out"; then
    (cd "$work" && timeout 20 tftp -m binary "$addr" 69 -c get image.bin fetched.bin) || true
    if cmp -s "$work/fetched.bin" <(tail -c +5 "$work/image.bin") || cmp -s "$work/fetched.bin" "$work/image.bin"; then
      ok "nobody serves TFTP on $addr:69 with the installed mirdo-cli"
    else
      fail "the TFTP transfer from $addr:69 failed"
    fi
  else
    fail "nobody could not bind $addr:69: $(cat "$work/serve.out")"
  fi
  kill $server 2>/dev/null || true
  wait $server 2>/dev/null || true
fi

# The extracted tree runs, from where it lies, with an empty home: it must find
# the catalog in its own share/mirdo and write nothing into its bin.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
for program in mirdo mirdo-cli mirdo-sim; do
  out=$("$root/usr/bin/$program" --version 2>&1) && [ "$out" = "$program $version" ] && ok "$program --version" \
    || fail "$program --version printed '$out'"
done
if out=$("$root/usr/bin/mirdo-cli" catalog 2>&1); then
  [ "$(head -1 <<<"$out")" = "Catalog $root/usr/share/mirdo/data.db" ] || fail "mirdo-cli catalog read $(head -1 <<<"$out")"
  grep -q 'AT+UART' <<<"$out" && ok "mirdo-cli catalog finds the shipped catalog" || fail "mirdo-cli catalog shows no AT+UART"
else
  echo "$out" >&2
  fail "mirdo-cli catalog failed"
fi
# The installed program loads the shipped plug-in from its own lib/mirdo/plugins.
out=$("$root/usr/bin/mirdo-cli" plugins 2>&1) || fail "mirdo-cli plugins failed: $out"
grep -qxF "loaded  $root/usr/lib/mirdo/plugins/terminal.so  terminal 1.0.0: Terminal: shows what a module sends and sends it typed text" <<<"$out" \
  && ok "the installed tree loads the shipped plug-in" || fail "mirdo-cli plugins in the installed tree: $out"
[ "$(ls "$root/usr/bin")" = "$(printf 'mirdo\nmirdo-cli\nmirdo-sim')" ] || fail "something was written into usr/bin: $(ls "$root/usr/bin")"

# Help, man page and completion agree: each verb on one line of --help, each
# with a section in the man page and a place in the completion.
"$root/usr/bin/mirdo-cli" --help >"$work/help"
verbs=$(sed -n '/^Verbs:/,/^$/p' "$work/help" | sed '1d;/^$/d')
[ -n "$verbs" ] || fail "mirdo-cli --help lists no verbs"
while IFS= read -r line; do
  [[ $line =~ ^\ \ [a-z][a-z0-9-]*\ +[^\ ].*$ ]] || fail "verb line '$line' is not a name and a one-line summary"
done <<<"$verbs"
zcat "$root/usr/share/man/man1/mirdo-cli.1.gz" >"$work/mirdo-cli.1"
completion=$root/usr/share/bash-completion/completions/mirdo-cli
for verb in $(awk '{print $1}' <<<"$verbs"); do
  grep -qxF ".SS \"mirdo-cli $verb\"" "$work/mirdo-cli.1" || fail "the man page has no section for $verb"
  grep -qE "^        $verb\)" "$completion" || fail "the completion does not know $verb"
done
for page in mirdo mirdo-cli mirdo-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] && ok "man $page renders cleanly" || fail "man $page: $warnings"
done
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _mirdo_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completion" "$@"
}
[ "$(complete_words mirdo-cli '' | grep -v '^-' | sort)" = "$(awk '{print $1}' <<<"$verbs" | sort)" ] \
  && ok "completion offers every verb" || fail "completion of the verb: $(complete_words mirdo-cli '' | tr '\n' ' ')"
[ "$(complete_words mirdo-cli catalog --c | sort | tr '\n' ' ')" = "--catalog --check " ] \
  || fail "completion of 'catalog --c': $(complete_words mirdo-cli catalog --c | tr '\n' ' ')"
: >"$work/fw.bin"
[ "$(cd "$work" && complete_words mirdo-cli upgrade fw.)" = "fw.bin" ] \
  || fail "completion of the firmware file: $(cd "$work" && complete_words mirdo-cli upgrade fw.)"

echo "package check: $((SECONDS - start)) s, $failures failures"
[ $failures = 0 ]
