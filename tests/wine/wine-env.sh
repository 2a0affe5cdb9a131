#!/usr/bin/env bash
# Starts or ends the Wine environment that the Windows tests of one run share: a throwaway prefix that
# reports Windows 10, one persistent wineserver (so no program waits for a cold start) and an Xvfb display.
#   wine-env.sh start STATE_DIR   makes it (or keeps one that is still alive) and writes STATE_DIR/env
#   wine-env.sh stop STATE_DIR    ends every process it started, by process id, and removes the prefix
#   STATE_DIR/cache holds what the tests of one run make once and share; it goes with the prefix.
set -u
W64=/usr/lib/wine/wine64
WS=/usr/lib/wine/wineserver
action=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"
state=$(cd "$state" && pwd)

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

  export WINEPREFIX="$state/prefix" WINEDEBUG=-all DISPLAY="$display"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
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
  # The services started here must not hold our output open, or whoever reads it waits for them.
  "$W64" wineboot -i </dev/null >/dev/null 2>&1
  "$W64" winecfg /v win10 </dev/null >/dev/null 2>&1
  "$W64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f </dev/null >/dev/null 2>&1
  # No window manager runs on the display: unmanaged windows wait for none, so each program shows and ends sooner.
  "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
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
