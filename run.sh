#!/usr/bin/env bash
# Installs what is missing, builds, and starts the configurator.
#   ./run.sh            the configurator
#   ./run.sh --demo     the configurator with three simulated modules on loopback
#                       addresses (127.0.0.2-4), searched for from 127.0.0.1 only
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
mirdo_install_deps
mirdo_refresh_autogen build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs: the programs, the catalog and the shipped plug-ins.
cmake --build build --target mirdo_programs
# The upgrade needs UDP ports 9, 67 and 69; as root, let a later start by a
# normal user bind them too (the build replaces the files, so each run grants it again).
if [ "$(id -u)" -eq 0 ] && command -v setcap >/dev/null; then
  for prog in build/bin/mirdo build/bin/mirdo-cli; do
    if [ -x "$prog" ]; then
      setcap cap_net_bind_service=+ep "$prog" || echo "run.sh: could not grant $prog the right to bind ports below 1024" >&2
    fi
  done
fi

if [ ! -x build/bin/mirdo ]; then
  exec build/bin/mirdo-cli --help
fi

if [ "${1:-}" = "--demo" ]; then
  shift
  log=$(mktemp -t mirdo-demo-sim.XXXXXX.log)
  ready=$(mktemp -t mirdo-demo-ready.XXXXXX)
  # The modules are CAN gateways too: status reports twice a second feed the status view.
  build/bin/mirdo-sim --ip 127.0.0.2,127.0.0.3,127.0.0.4 --can-status 500 >"$ready" 2>"$log" &
  sim=$!
  trap 'kill "$sim" 2>/dev/null || true; rm -f "$ready"' EXIT
  for _ in $(seq 50); do
    grep -q '^ready' "$ready" && break
    kill -0 "$sim" 2>/dev/null || { echo "mirdo-sim did not start:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  echo "Simulated modules on 127.0.0.2-4 (log: $log). Press \"Search Dev\" in the window."
  build/bin/mirdo --local 127.0.0.1 "$@"
  exit $?
fi
exec build/bin/mirdo "$@"
