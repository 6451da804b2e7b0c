#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, if any is missing.
# Sourced by run.sh, test.sh and bench.sh.
mirdo_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6sql6-sqlite libqt6svg6 libgl-dev
  sqlite3
  iproute2 nftables iputils-ping procps util-linux libcap2-bin
  curl tftp-hpa atftp tftpd-hpa
  fonts-wqy-microhei qt6-translations-l10n
  dpkg-dev lintian desktop-file-utils appstream libcap2-bin man-db file
  clang llvm
)

mirdo_install_deps() {
  local missing=()
  local p
  for p in "${mirdo_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  # tftpd-hpa would start a system daemon on port 69; tell invoke-rc.d not to.
  local policy=/usr/sbin/policy-rc.d created_policy=0
  if [ ! -e "$policy" ] && [ -z "$sudo" ]; then
    printf '#!/bin/sh\nexit 101\n' > "$policy"; chmod +x "$policy"; created_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  local rc=$?
  if [ $created_policy -eq 1 ]; then rm -f "$policy"; fi
  return $rc
}

# Qt's moc step of an existing build directory can miss a header added since
# the last build (globbed sources); the link then fails with "undefined
# reference to vtable". When the list of sources changed, drop the generated
# moc files of that build directory so they are made anew.
mirdo_refresh_autogen() {
  local dir=$1
  [ -d "$dir" ] || return 0
  local now
  now=$(find src cli tools tests bench -name '*.h' -o -name '*.cpp' 2>/dev/null | sort | md5sum | cut -d' ' -f1)
  if [ -f "$dir/.mirdo-sources" ] && [ "$(cat "$dir/.mirdo-sources")" != "$now" ]; then
    find "$dir" -maxdepth 3 -name '*_autogen' -type d -exec rm -rf {} +
  fi
  echo "$now" > "$dir/.mirdo-sources"
}
