# Network-namespace harness for script tests and benchmarks. Source it:
#
#   . "$MIRDO_SOURCE_DIR/tests/netns/harness.sh"
#   nsh_init                      # skips (exit 77) when not root; cleanup on exit
#   tool=$(nsh_ns tool); mod=$(nsh_ns mod1)
#   nsh_link "$tool" eth0 10.70.1.1/24 "$mod" eth0 10.70.1.2/24
#   nsh_spawn "$mod" "$MIRDO_BIN_DIR/mirdo-sim" --ip 10.70.1.2
#   nsh_exec "$tool" "$MIRDO_BIN_DIR/mirdo-cli" search
#
# Every namespace is named mnl<PID>-<tag> after the shell that called
# nsh_init (a subshell gets its own), so runs side by side never meet. Everything made (namespaces, and the
# processes started with nsh_spawn) is removed when the script exits, also on
# failure or interruption; namespaces left by a run that was killed outright
# (its PID is gone) are removed by the next nsh_init.
#
# Nothing here touches the root namespace's interfaces: veth pairs are created
# directly inside the namespaces they join, so no packet can leave the host.

NSH_PREFIX=""
NSH_PIDS=()

nsh_log() { echo "netns: $*" >&2; }

# Exits 77 (skipped) with a reason when namespaces cannot be made here.
nsh_require() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root to create network namespaces (CI runs as root)" >&2; exit 77
  fi
  if ! command -v ip >/dev/null 2>&1; then
    echo "SKIP: needs the ip program (iproute2)" >&2; exit 77
  fi
}

nsh_sweep_stale() {
  local name pid
  while read -r name _; do
    if [[ $name =~ ^mnl([0-9]+)- ]]; then
      pid=${BASH_REMATCH[1]}
      [ -d "/proc/$pid" ] || ip netns del "$name" 2>/dev/null || true
    fi
  done < <(ip netns list 2>/dev/null)
}

# Our namespaces, whoever made them (nsh_ns often runs in a $(...) subshell).
nsh_list_own() {
  [ -n "$NSH_PREFIX" ] || return 0
  ip netns list 2>/dev/null | awk -v p="$NSH_PREFIX" 'index($1, p) == 1 { print $1 }'
}

nsh_cleanup() {
  local pid ns pids=("${NSH_PIDS[@]}")
  # Every process still inside one of our namespaces goes too.
  for ns in $(nsh_list_own); do pids+=($(ip netns pids "$ns" 2>/dev/null)); done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    # A process that ignores TERM gets KILL after a second.
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  NSH_PIDS=()
  for ns in $(nsh_list_own); do ip netns del "$ns" 2>/dev/null || true; done
}

# Checks the prerequisites, sweeps stale namespaces, and arranges the cleanup.
nsh_init() {
  nsh_require
  NSH_PREFIX="mnl${BASHPID}-"
  nsh_sweep_stale
  trap nsh_cleanup EXIT
  trap 'nsh_cleanup; exit 130' INT
  trap 'nsh_cleanup; exit 143' TERM
}

# nsh_ns TAG: creates namespace <prefix>TAG with loopback up; prints its name.
nsh_ns() {
  local ns="${NSH_PREFIX}$1"
  ip netns add "$ns" || return 1
  ip -n "$ns" link set lo up || return 1
  echo "$ns"
}

# nsh_link NS_A IF_A ADDR_A NS_B IF_B ADDR_B: a veth pair between two
# namespaces, both ends up; addresses in CIDR form, "-" for none.
nsh_link() {
  local nsa=$1 ifa=$2 addra=$3 nsb=$4 ifb=$5 addrb=$6
  ip -n "$nsa" link add "$ifa" type veth peer name "$ifb" netns "$nsb" || return 1
  [ "$addra" = - ] || ip -n "$nsa" addr add "$addra" dev "$ifa" || return 1
  [ "$addrb" = - ] || ip -n "$nsb" addr add "$addrb" dev "$ifb" || return 1
  ip -n "$nsa" link set "$ifa" up && ip -n "$nsb" link set "$ifb" up
}

# nsh_addr NS IF CIDR...: more addresses on an interface (a module
# namespace carrying many simulated modules).
nsh_addr() {
  local ns=$1 ifc=$2; shift 2
  local a
  for a in "$@"; do ip -n "$ns" addr add "$a" dev "$ifc" || return 1; done
}

# nsh_addr_range NS IF A.B.C.D COUNT PREFIXLEN: COUNT consecutive addresses
# from A.B.C.D, added in one batch (fast for a thousand).
nsh_addr_range() {
  local ns=$1 ifc=$2 first=$3 count=$4 plen=$5
  local IFS=. ; read -r a b c d <<<"$first"; unset IFS
  local n=$(( (a << 24) | (b << 16) | (c << 8) | d )) i
  for ((i = 0; i < count; i++)); do
    local v=$((n + i))
    echo "addr add $((v >> 24 & 255)).$((v >> 16 & 255)).$((v >> 8 & 255)).$((v & 255))/$plen dev $ifc"
  done | ip -n "$ns" -batch -
}

# nsh_bridge NS BR: a bridge inside NS, up; attach ends with nsh_link and
# nsh_enslave to build one LAN joining several namespaces.
nsh_bridge() {
  ip -n "$1" link add "$2" type bridge && ip -n "$1" link set "$2" up
}

# nsh_enslave NS BR IF: puts interface IF of namespace NS into bridge BR.
nsh_enslave() {
  ip -n "$1" link set "$3" master "$2"
}

# nsh_exec NS CMD...: runs a command inside NS to its end.
nsh_exec() {
  local ns=$1; shift
  ip netns exec "$ns" "$@"
}

# nsh_spawn NS CMD...: starts a command inside NS in the background; killed
# at cleanup. Its PID is in $NSH_LAST_PID.
nsh_spawn() {
  local ns=$1; shift
  ip netns exec "$ns" "$@" &
  NSH_LAST_PID=$!
  NSH_PIDS+=("$NSH_LAST_PID")
}

# nsh_wait_udp NS PORT [ADDR] [TRIES]: waits until a UDP socket is bound to
# PORT (on ADDR when given) inside NS; false after TRIES tenths of a second.
nsh_wait_udp() {
  local ns=$1 port=$2 addr=${3:-} tries=${4:-50}
  local filter="sport = :$port" i
  for ((i = 0; i < tries; i++)); do
    if ip netns exec "$ns" ss -Hlun "$filter" 2>/dev/null | grep -q "${addr:-.}"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Ready-made topologies. Each sets NS_TOOL and the module namespaces.

# One LAN: the tool (10.70.1.1/24) and one module namespace (10.70.1.2/24).
nsh_topo_single() {
  NS_TOOL=$(nsh_ns tool) && NS_MOD1=$(nsh_ns mod1) || return 1
  nsh_link "$NS_TOOL" eth0 10.70.1.1/24 "$NS_MOD1" eth0 10.70.1.2/24
}

# Two adapters on the tool side, in two subnets, each with its own LAN and
# module namespace: eth0 10.70.1.1/24 - mod1 10.70.1.2/24,
# eth1 10.70.2.1/24 - mod2 10.70.2.2/24.
nsh_topo_two_adapters() {
  NS_TOOL=$(nsh_ns tool) && NS_MOD1=$(nsh_ns mod1) && NS_MOD2=$(nsh_ns mod2) || return 1
  nsh_link "$NS_TOOL" eth0 10.70.1.1/24 "$NS_MOD1" eth0 10.70.1.2/24 &&
  nsh_link "$NS_TOOL" eth1 10.70.2.1/24 "$NS_MOD2" eth0 10.70.2.2/24
}

# Two adapters of the tool in two subnets on ONE shared LAN (a bridge in its
# own namespace): every module hears both broadcasts. mod1 (10.70.1.2/24) can
# also reach the second subnet directly, so it answers on both adapters.
nsh_topo_shared_lan() {
  NS_TOOL=$(nsh_ns tool) && NS_LAN=$(nsh_ns lan) && NS_MOD1=$(nsh_ns mod1) && NS_MOD2=$(nsh_ns mod2) || return 1
  nsh_bridge "$NS_LAN" br0 &&
  nsh_link "$NS_TOOL" eth0 10.70.1.1/24 "$NS_LAN" p0 - &&
  nsh_link "$NS_TOOL" eth1 10.70.2.1/24 "$NS_LAN" p1 - &&
  nsh_link "$NS_MOD1" eth0 10.70.1.2/24 "$NS_LAN" p2 - &&
  nsh_link "$NS_MOD2" eth0 10.70.2.2/24 "$NS_LAN" p3 - &&
  nsh_enslave "$NS_LAN" br0 p0 && nsh_enslave "$NS_LAN" br0 p1 &&
  nsh_enslave "$NS_LAN" br0 p2 && nsh_enslave "$NS_LAN" br0 p3 &&
  ip -n "$NS_MOD1" route add 10.70.2.0/24 dev eth0
}

# One LAN (a bridge in its own namespace) with the tool at 10.70.1.1/24 and N
# module namespaces mod1..modN at 10.70.1.2.. (10.70.1.(i+1)/24), for several
# boot loaders at once (each needs its own namespace: it leaves and retakes
# its address). Sets NS_TOOL, NS_LAN and NS_MODS (an array).
nsh_topo_lan() {
  local n=$1 i
  NS_TOOL=$(nsh_ns tool) && NS_LAN=$(nsh_ns lan) || return 1
  nsh_bridge "$NS_LAN" br0 && nsh_link "$NS_TOOL" eth0 10.70.1.1/24 "$NS_LAN" p0 - &&
    nsh_enslave "$NS_LAN" br0 p0 || return 1
  NS_MODS=()
  for ((i = 1; i <= n; i++)); do
    NS_MODS+=("$(nsh_ns "mod$i")") || return 1
    nsh_link "${NS_MODS[i-1]}" eth0 "10.70.1.$((i + 1))/24" "$NS_LAN" "p$i" - &&
      nsh_enslave "$NS_LAN" br0 "p$i" || return 1
  done
}
