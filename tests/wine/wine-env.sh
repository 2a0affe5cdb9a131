#!/usr/bin/env bash
# Starts or ends the Wine environment that the Windows tests of one run share: a throwaway prefix that
# reports Windows 10, one persistent wineserver (so no program waits for a cold start) and an Xvfb display.
#   wine-env.sh start STATE_DIR   makes it (or keeps one that is still alive) and writes STATE_DIR/env
#   wine-env.sh stop STATE_DIR    ends every process it started, by process id, and removes the prefix
#   STATE_DIR/cache holds what the tests of one run make once and share; it goes with the prefix.
# Making a prefix (wineboot) takes 15 to 50 s; a finished one is kept per machine, for this Wine and these
# settings, in ZN_WINE_CACHE (default /var/cache/znunpack-wine), and each run starts from a copy of it.
set -u
W64=/usr/lib/wine/wine64
WS=/usr/lib/wine/wineserver
action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)
cache=${ZN_WINE_CACHE:-/var/cache/znunpack-wine}

alive() { [ -n "${1:-}" ] && kill -0 "$1" 2>/dev/null; }

stop_env() {
  [ -f "$state/env" ] || return 0
  # shellcheck disable=SC1091
  . "$state/env"
  export WINEPREFIX DISPLAY
  if alive "${WINESERVER_PID:-}"; then
    "$WS" -k >/dev/null 2>&1 || true # ends the wine processes of this prefix, then the server
    for _ in $(seq 50); do alive "$WINESERVER_PID" || break; sleep 0.1; done
    alive "$WINESERVER_PID" && kill "$WINESERVER_PID" 2>/dev/null
  fi
  [ -f "$state/keeper.pid" ] && kill "$(cat "$state/keeper.pid")" 2>/dev/null
  rm -f "$state/keeper.pid"
  alive "${XVFB_PID:-}" && kill "$XVFB_PID" 2>/dev/null
  mountpoint -q "$state/full" && umount "$state/full"
  rm -rf "$WINEPREFIX" "$state/env" "$state/cache"
  return 0
}

# The prefix's own settings, made once into the template.
configure_prefix() {
  # The services started here must not hold our output open, or whoever reads it waits for them.
  "$W64" wineboot -i </dev/null >/dev/null 2>&1
  "$W64" winecfg /v win10 </dev/null >/dev/null 2>&1
  "$W64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
  # No window manager runs on the display: unmanaged windows wait for none, so each program shows and ends sooner.
  "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
}

# Prints the folder of the finished template for this Wine and these settings, making it first if needed.
# Where the machine's cache cannot be written, it is kept in the state folder instead.
prefix_template() {
  local key dir
  key=$({ dpkg-query -W -f '${Package}:${Architecture}=${Version}\n' 'wine*' 'libwine*' 2>/dev/null
    "$W64" --version; declare -f configure_prefix; } | sha256sum | cut -c1-16)
  mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || cache=$state/template-cache
  mkdir -p "$cache" || return 1
  dir=$cache/prefix-$key
  (
    flock 9 || exit 1
    [ -f "$dir/.zn-ready" ] && exit 0
    rm -rf "$dir" "$dir.part"
    mkdir -p "$dir.part"
    # A wineserver of its own, which ends once its programs have: the registry is then on disk.
    WINEPREFIX="$dir.part" configure_prefix
    WINEPREFIX="$dir.part" "$WS" -w
    [ -d "$dir.part/drive_c/users/$(id -un)/Temp" ] || { echo "the prefix was not made" >&2; exit 1; }
    touch "$dir.part/.zn-ready" && mv "$dir.part" "$dir"
  ) 9>"$dir.lock" || return 1
  echo "$dir"
}

start_env() {
  if [ -f "$state/env" ]; then
    # shellcheck disable=SC1091
    . "$state/env"
    if alive "${XVFB_PID:-}" && alive "${WINESERVER_PID:-}"; then
      echo "wine environment already running: $WINEPREFIX on $DISPLAY"
      return 0
    fi
    stop_env
  fi

  local display=""
  for d in $(seq 90 160); do
    if [ ! -e "/tmp/.X11-unix/X$d" ] && [ ! -e "/tmp/.X$d-lock" ]; then display=":$d"; break; fi
  done
  [ -n "$display" ] || { echo "no free X display number" >&2; return 1; }

  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  DISPLAY=$display xdotool getmouselocation >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; kill "$XVFB_PID"; return 1; }

  export WINEDEBUG=-all DISPLAY="$display"
  local template
  template=$(prefix_template) || { kill "$XVFB_PID"; return 1; }
  export WINEPREFIX="$state/prefix"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # Copied under a shared lock, so a template being made again is never read half made.
  (flock -s 9 && cp -a "$template/." "$WINEPREFIX/") 9>"$template.lock" ||
    { echo "the prefix could not be copied" >&2; kill "$XVFB_PID"; return 1; }
  "$WS" -f -p </dev/null >/dev/null 2>&1 &
  WINESERVER_PID=$!
  # Wait for its socket: a wine program started earlier would start a server of its own instead.
  local server socket=""
  server="server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))"
  for _ in $(seq 100); do
    socket=$(compgen -G "/tmp/wine-*/$server/socket" || compgen -G "/tmp/.wine-$(id -u)/$server/socket" || true)
    [ -n "$socket" ] && break
    sleep 0.05
  done
  if ! alive "$WINESERVER_PID" || [ -z "$socket" ]; then
    echo "wineserver did not start" >&2
    kill "$WINESERVER_PID" "$XVFB_PID" 2>/dev/null
    return 1
  fi
  cat >"$state/env" <<ENV
WINEPREFIX='$WINEPREFIX'
DISPLAY='$display'
XVFB_PID=$XVFB_PID
WINESERVER_PID=$WINESERVER_PID
ENV
  # A tiny volume, drive S:, for the tests of a full disk (mounting needs root; those tests skip without it).
  mkdir -p "$state/full"
  if mountpoint -q "$state/full" || mount -t tmpfs -o size=256k tmpfs "$state/full" 2>/dev/null; then
    ln -sfn "$state/full" "$WINEPREFIX/dosdevices/s:"
  fi
  # A program that stays for the whole run keeps the desktop process and its services up; without one they end
  # after every program, and the next window-owning program waits seconds for them to start again.
  ( sleep 2147483647 & echo $! >"$state/keeper.pid"; wait ) </dev/null 2>/dev/null | "$W64" cmd.exe /c pause >/dev/null 2>&1 &
  [ -d "$WINEPREFIX/drive_c/users/$(id -un)/Temp" ] || { echo "the prefix was not made" >&2; stop_env; return 1; }
  echo "wine environment ready: $WINEPREFIX on $display"
}

case "$action" in
  start) start_env ;;
  stop) stop_env ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
