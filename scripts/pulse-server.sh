#!/usr/bin/env bash
# A private PulseAudio server for the tests and benchmarks that capture for real.
#
#   eval "$(scripts/pulse-server.sh start)"   start it (or reuse a running one)
#   scripts/pulse-server.sh stop              stop it and remove its folder
#
# The server has one null sink, "nullsink", whose monitor is the default source:
# whatever a client plays into the sink is what a recorder hears. Its HOME and
# XDG_RUNTIME_DIR live in a private folder; `start` prints the export lines every
# client needs. When the server cannot start, `start` prints nothing on stdout,
# says why on stderr and still exits 0, so the callers can carry on and the
# capturing tests report themselves skipped.
set -u

base="${TMPDIR:-/tmp}/nivora-pulse-$(id -u)"
home="$base/home"
runtime="$base/run"

say() { echo "pulse-server: $*" >&2; }

client_env() {
  env -u PULSE_SERVER HOME="$home" XDG_RUNTIME_DIR="$runtime" "$@"
}

server_answers() {
  client_env pactl info >/dev/null 2>&1
}

print_exports() {
  echo 'unset PULSE_SERVER'
  printf 'export HOME=%q\n' "$home"
  printf 'export XDG_RUNTIME_DIR=%q\n' "$runtime"
  printf 'export NIVORA_PULSE_DIR=%q\n' "$base"
}

start() {
  for tool in pulseaudio pactl; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      say "cannot start: $tool is not installed (Debian packages pulseaudio, pulseaudio-utils)"
      return 0
    fi
  done
  mkdir -p "$home" "$runtime" || { say "cannot create $base"; return 0; }
  chmod 700 "$base" "$runtime"
  if ! server_answers; then
    # A server that died and was never reaped (nothing reaps in some
    # containers) leaves its pid file behind, and pulseaudio then refuses to
    # start, taking the zombie for a running server.
    local pidfile="$runtime/pulse/pid" stale
    stale="$(cat "$pidfile" 2>/dev/null)"
    if [ -n "$stale" ] && { ! kill -0 "$stale" 2>/dev/null || grep -q '^State:.*Z' "/proc/$stale/status" 2>/dev/null; }; then
      rm -f "$pidfile"
    fi
    local log="$base/server.log"
    if ! client_env pulseaudio -D --exit-idle-time=-1 --system=false -n \
         --load=module-native-protocol-unix \
         --load="module-null-sink sink_name=nullsink rate=48000 format=s16le channels=2" \
         >"$log" 2>&1; then
      say "cannot start: pulseaudio failed ($(grep -v -i -e 'root' -e 'dbus' "$log" | tail -n 1))"
      return 0
    fi
    local tries=0
    until server_answers; do
      tries=$((tries + 1))
      if [ "$tries" -ge 50 ]; then
        say "cannot start: the server does not answer after 5 s"
        return 0
      fi
      sleep 0.1
    done
  fi
  if ! client_env pactl set-default-source nullsink.monitor >/dev/null 2>&1; then
    say "cannot start: the server has no source nullsink.monitor"
    return 0
  fi
  print_exports
}

stop() {
  if server_answers; then
    client_env pulseaudio --kill >/dev/null 2>&1 || true
  fi
  local pidfile="$runtime/pulse/pid"
  if [ -f "$pidfile" ]; then
    local pid
    pid="$(cat "$pidfile" 2>/dev/null)"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  fi
  rm -rf "$base"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
exit 0
