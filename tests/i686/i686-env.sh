#!/usr/bin/env bash
# The environment that runs the shipped i686 build: Debian's Wine (wine64 with wine32) in a chroot cached on
# this machine, every 32-bit Linux program of it run by qemu-i386 through a binfmt_misc instance that belongs
# to a user namespace of our own. Nothing is installed on the host, and nothing stays mounted or registered:
# everything lives in the namespace and ends with its first process.
#   i686-env.sh setup               makes the cached chroot once (about 375 MB of downloads), then only checks it
#   i686-env.sh start STATE_DIR     starts a namespace session with a Wine environment (tests/wine/wine-env.sh)
#   i686-env.sh exec STATE_DIR CMD  runs CMD inside that session, in the chroot, at the folder it was called from
#   i686-env.sh stop STATE_DIR      ends the session and every process in it
# ZN_I686_CACHE chooses where the chroot lives (default /var/cache/znunpack-i686).
set -u
cache=${ZN_I686_CACHE:-/var/cache/znunpack-i686}
root=$cache/root
qemu=$cache/qemu/usr/bin/qemu-i386
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# What the e2e scenarios use, run inside the chroot.
packages="wine64 wine32:i386 xvfb xdotool imagemagick python3 arj openssl osslsigncode procps"

fail() { echo "i686-env: $*" >&2; exit 1; }

# The host's own Debian mirror, from its apt sources.
host_mirror() {
  local uri
  uri=$(grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}' | grep -v -- '-security' | head -1)
  [ -n "$uri" ] || uri=$(grep -hs '^deb ' /etc/apt/sources.list | awk '{print $2}' | grep -v -- '-security' | head -1)
  echo "$uri"
}

# Runs a command in the chroot with /proc, /dev and /sys, in a mount namespace of its own so nothing outlives it.
in_chroot() {
  unshare --mount --propagation private -- bash -c '
    root=$1; shift
    mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --rbind /sys "$root/sys" || exit 1
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive HOME=/root "$@"
  ' in_chroot "$root" "$@"
}

install_packages() {
  in_chroot apt-get update -q >"$cache/apt.log" 2>&1 || fail "apt-get update in the chroot failed, see $cache/apt.log"
  # shellcheck disable=SC2086
  in_chroot apt-get install -y -q --no-install-recommends $packages >>"$cache/apt.log" 2>&1 ||
    fail "installing Wine in the chroot failed, see $cache/apt.log"
}

# The ready marker holds the package list it was made with; a chroot made with another list gets what is new.
setup() {
  [ "$(id -u)" -eq 0 ] || fail "the i686 environment needs root"
  mkdir -p "$cache" && exec 9>"$cache/lock" && flock 9 || fail "cannot lock $cache"
  if [ -f "$cache/ready" ] && [ -x "$qemu" ]; then
    [ "$(cat "$cache/ready")" = "$packages" ] && return 0
    echo "i686-env: bringing the chroot's packages up to date"
    install_packages
    echo "$packages" >"$cache/ready"
    return 0
  fi
  local mirror
  mirror=$(host_mirror)
  [ -n "$mirror" ] || fail "no Debian mirror in the host's apt sources"
  echo "i686-env: making the i686 chroot in $cache from $mirror (a few minutes, once per machine)"
  rm -rf "$cache/root" "$cache/qemu" "$cache/debootstrap"
  mkdir -p "$cache/debootstrap"
  (cd "$cache/debootstrap" && apt-get download -q debootstrap >/dev/null && dpkg -x debootstrap_*.deb .) ||
    fail "cannot get debootstrap"
  DEBOOTSTRAP_DIR=$cache/debootstrap/usr/share/debootstrap \
    "$cache/debootstrap/usr/sbin/debootstrap" --variant=minbase bookworm "$root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    fail "debootstrap failed, see $cache/debootstrap.log"
  cat >"$root/etc/apt/sources.list" <<LIST
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $mirror bookworm-backports main
LIST
  in_chroot dpkg --add-architecture i386 || fail "dpkg --add-architecture failed"
  install_packages
  # qemu 7.2 of bookworm takes a minute to start each 32-bit Wine process; only the backports' qemu is usable.
  in_chroot bash -c 'mkdir -p /var/cache/zn-qemu && cd /var/cache/zn-qemu && rm -f *.deb && apt-get download -q qemu-user/bookworm-backports' \
    >>"$cache/apt.log" 2>&1 || fail "qemu-user from bookworm-backports cannot be had: the i686 tier cannot run (see $cache/apt.log)"
  mkdir -p "$cache/qemu"
  dpkg -x "$root"/var/cache/zn-qemu/qemu-user_*.deb "$cache/qemu" || fail "cannot unpack qemu-user"
  rm -rf "$root/var/cache/zn-qemu" "$root/var/cache/apt/archives"/*.deb
  [ -x "$qemu" ] || fail "the backports qemu-user holds no qemu-i386"
  "$qemu" --version | head -1
  echo "$packages" >"$cache/ready"
  echo "i686-env: ready"
}

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

# The host process id of the session's first process (the namespace's init), or nothing.
session_pid() {
  local pid
  [ -f "$state/session.pid" ] || return 0
  pid=$(cat "$state/session.pid")
  alive "$pid" && echo "$pid"
}

# The standard rule for i386 ELF executables. F opens the interpreter now, so the chroot needs no copy of it.
i386_rule() {
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":zn-i386:M::$magic:$mask:$qemu:F"
}

# The session's first process: registers qemu in the namespace's own binfmt_misc, mounts what the chroot
# needs, binds the given folders at their own paths and waits in the chroot until it is ended.
session_main() {
  local folder
  for _ in $(seq 200); do grep -q . /proc/self/uid_map && break; sleep 0.05; done
  grep -q . /proc/self/uid_map || fail "the namespace got no id map"
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || fail "this kernel gives a user namespace no binfmt_misc"
  i386_rule >/proc/sys/fs/binfmt_misc/register || fail "cannot register qemu-i386"
  mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" && mount --rbind /sys "$root/sys" &&
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" || fail "cannot mount the chroot's file systems"
  for folder in "$@"; do
    mkdir -p "$root$folder" && mount --rbind "$folder" "$root$folder" || fail "cannot bind $folder"
  done
  : >"$state/session.ready"
  # As the namespace's init it also reaps whatever is orphaned inside.
  exec chroot "$root" /bin/bash -c 'trap "exit 0" TERM; while :; do sleep 3600 & wait $!; done'
}

start() {
  local outer pid folder
  local folders=("$source_dir" "$state")
  ( setup ) || exit 1 # in a subshell: the lock it takes must not pass to the session
  for folder in "$@"; do folders+=("$(cd "$folder" && pwd)") || fail "no folder $folder"; done
  if [ -n "$(session_pid)" ]; then
    echo "i686 session already running"
    return 0
  fi
  rm -f "$state/session.ready" "$state/session.pid"
  unshare --user --mount --pid --net --fork --propagation private -- "$here/i686-env.sh" session "$state" "${folders[@]}" \
    </dev/null >"$state/session.log" 2>&1 &
  outer=$!
  # The ids map one to one, so files made inside belong to whoever they would belong to outside.
  for _ in $(seq 100); do [ -e "/proc/$outer/uid_map" ] && grep -q . "/proc/$outer/task/$outer/children" 2>/dev/null && break; sleep 0.02; done
  echo "0 0 65536" >"/proc/$outer/uid_map" && echo "0 0 65536" >"/proc/$outer/gid_map" ||
    { kill "$outer"; fail "cannot map the namespace's ids"; }
  pid=$(cut -d' ' -f1 "/proc/$outer/task/$outer/children")
  echo "$pid" >"$state/session.pid"
  for _ in $(seq 200); do [ -f "$state/session.ready" ] && break; alive "$outer" || break; sleep 0.05; done
  if [ ! -f "$state/session.ready" ]; then
    cat "$state/session.log" >&2
    kill -9 "$pid" 2>/dev/null
    fail "the i686 session did not start"
  fi
  exec_in "$source_dir/tests/wine/wine-env.sh" start "$state" || { stop; fail "the Wine environment did not start"; }
}

# Runs a command in the session, in the chroot, at the caller's folder (bound at the same path).
exec_in() {
  local pid
  pid=$(session_pid)
  [ -n "$pid" ] || fail "no i686 session in $state"
  nsenter -t "$pid" --user --mount --pid --net --root --wd="$PWD" --preserve-credentials -- "$@"
}

stop() {
  local pid
  pid=$(session_pid)
  if [ -n "$pid" ]; then
    exec_in "$source_dir/tests/wine/wine-env.sh" stop "$state" >/dev/null 2>&1
    # Ending the namespace's init ends every process in it; its mounts and its qemu rule go with it.
    kill -9 "$pid" 2>/dev/null
    for _ in $(seq 100); do alive "$pid" || break; sleep 0.05; done
  fi
  rm -f "$state/session.pid" "$state/session.ready"
  return 0
}

action=${1:-}
[ $# -gt 0 ] && shift
case "$action" in
  setup) setup ;;
  session) state=$1; shift; session_main "$@" ;;
  start|exec|stop)
    [ $# -gt 0 ] || { echo "usage: $0 $action STATE_DIR ..." >&2; exit 2; }
    mkdir -p "$1" && state=$(cd "$1" && pwd) && shift || exit 1
    case "$action" in start) start "$@" ;; exec) exec_in "$@" ;; stop) stop ;; esac ;;
  *) echo "usage: $0 setup|start STATE_DIR [FOLDER...]|exec STATE_DIR COMMAND...|stop STATE_DIR" >&2; exit 2 ;;
esac
