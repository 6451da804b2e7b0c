#!/usr/bin/env bash
# Serves a 32 MiB image over loopback from our TFTP server (mirdo-cli tftp-serve)
# and from tftpd-hpa, to curl's TFTP client (512-byte blocks, and blksize 1468)
# and to atftp (blksize 1468, windowsize 16; tftpd-hpa ignores the window).
# Server and client are pinned to one core: across cores the figures scatter.
# The clients write what they receive to memory (/dev/shm when it has room):
# on disk, the file system's write-back shares the core and blurs the figures.
# Prints one line per case; the last is the plain 512-byte case.
set -euo pipefail
bin=${MIRDO_BIN_DIR:?MIRDO_BIN_DIR not set}
runs=${TFTP_BENCH_RUNS:-7}
core=$(( $(nproc) - 1 ))
dir=$(mktemp -d /tmp/mirdo-tftp-bench.XXXXXX)
got_dir=$dir
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((96 * 1024)) ]; then
  got_dir=$(mktemp -d /dev/shm/mirdo-tftp-bench.XXXXXX)
fi
ours_pid="" hpa_pid=""
cleanup() {
  [ -n "$ours_pid" ] && kill "$ours_pid" 2>/dev/null || true
  [ -n "$hpa_pid" ] && kill "$hpa_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir" "$got_dir"
}
trap cleanup EXIT
chmod 755 "$dir"
mkdir "$dir/srv"
chmod 755 "$dir/srv"
head -c $((32 * 1024 * 1024)) /dev/urandom > "$dir/srv/image.bin"
chmod 644 "$dir/srv/image.bin"
size=$(stat -c %s "$dir/srv/image.bin")

# Our server on a free port, which it prints.
taskset -c "$core" "$bin/mirdo-cli" tftp-serve --addr 127.0.0.1 --port 0 "$dir/srv/image.bin" > "$dir/ours.out" 2>"$dir/ours.err" &
ours_pid=$!
for _ in $(seq 50); do grep -q listening "$dir/ours.out" && break; sleep 0.1; done
ours_port=$(sed -n 's/^listening .*:\([0-9]*\)$/\1/p' "$dir/ours.out")
[ -n "$ours_port" ] || { echo "our server did not start" >&2; cat "$dir/ours.err" >&2; exit 1; }

# tftpd-hpa in the foreground on a free loopback port (it exits when the port is taken).
for _ in $(seq 20); do
  hpa_port=$(( 20000 + RANDOM % 30000 ))
  taskset -c "$core" in.tftpd -L -a "127.0.0.1:$hpa_port" -s "$dir/srv" &
  hpa_pid=$!
  sleep 0.3
  kill -0 "$hpa_pid" 2>/dev/null && break
  hpa_pid=""
done
[ -n "$hpa_pid" ] || { echo "tftpd-hpa did not start" >&2; exit 1; }

# One transfer with a client; prints its Mbit/s. The received file must be whole.
once() { # port client
  local port=$1 client=$2 t0 t1
  rm -f "$got_dir/got"
  t0=$(date +%s%N)
  case $client in
    curl) taskset -c "$core" curl -s -o "$got_dir/got" "tftp://127.0.0.1:$port/image.bin" ;;
    curlblk) taskset -c "$core" curl -s --tftp-blksize 1468 -o "$got_dir/got" "tftp://127.0.0.1:$port/image.bin" ;;
    atftpwin) taskset -c "$core" atftp --option "blksize 1468" --option "windowsize 16" -g -r image.bin -l "$got_dir/got" 127.0.0.1 "$port" >/dev/null 2>&1 ;;
  esac
  t1=$(date +%s%N)
  cmp -s "$got_dir/got" "$dir/srv/image.bin" || { echo "$client from port $port: file differs" >&2; exit 1; }
  awk -v b="$size" -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", b * 8 / (ns / 1e9) / 1e6 }'
}

max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a) ? b : a }'; }

# Best of $runs transfers from each server, the two taking turns so that a
# busy spell of the machine hits both alike.
line() { # name client
  local ours=0 hpa=0 i
  for i in $(seq "$runs"); do
    ours=$(max "$ours" "$(once "$ours_port" "$2")")
    hpa=$(max "$hpa" "$(once "$hpa_port" "$2")")
  done
  echo "$1: ours_mbps=$ours hpa_mbps=$hpa ratio=$(awk -v a="$ours" -v b="$hpa" 'BEGIN { printf "%.2f", a / b }')"
}

line tftp_blksize curlblk
line tftp_window atftpwin
line tftp_vs_hpa curl
