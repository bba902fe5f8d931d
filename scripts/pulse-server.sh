#!/usr/bin/env bash
# A private sound server for the tests and benchmarks that capture for real:
# PulseAudio with its desktop configuration (/etc/pulse/default.pa), or
# PipeWire with WirePlumber's default policy and its PulseAudio service
# (pipewire-pulse), as a desktop runs them; no systemd needed.
#
#   eval "$(scripts/pulse-server.sh start [pulseaudio|pipewire])"
#                                   start it (or reuse a running one)
#   scripts/pulse-server.sh kill    kill its processes outright, as a crash does,
#                                   and print how many there were
#   scripts/pulse-server.sh stop    stop it and remove its folder
#   scripts/pulse-server.sh freeze|thaw
#                                   stop its processes where they are
#                                   (SIGSTOP), and let them go on
#
# The kind comes from the argument, else $NIVORA_SOUND_SERVER, else
# pulseaudio. The server has a null sink, "nullsink", whose monitor is the
# default source: whatever a client plays into the sink is what a recorder
# hears. Its HOME and XDG_RUNTIME_DIR live in a private folder under $TMPDIR;
# `start` prints the export lines every client needs. When the server cannot
# start, `start` prints nothing on stdout, says why on stderr and still exits
# 0, so the callers can carry on and the capturing tests report themselves
# skipped.
set -u

say() { echo "pulse-server: $*" >&2; }

kind="${2:-${NIVORA_SOUND_SERVER:-pulseaudio}}"
case "$kind" in
  pulseaudio | pipewire) ;;
  *) say "unknown server kind '$kind' (pulseaudio or pipewire)"; exit 2 ;;
esac

base="${TMPDIR:-/tmp}/nivora-$kind-$(id -u)"
home="$base/home"
runtime="$base/run"
pids="$base/pids" # one "name pid" line per process this script started

# The server's state (streams' remembered sources, default devices) stays in
# its folder, whatever the caller's XDG folders are.
folders=(HOME="$home" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$home/.config"
         XDG_STATE_HOME="$home/.local/state" XDG_DATA_HOME="$home/.local/share")

client_env() {
  env -u PULSE_SERVER "${folders[@]}" "$@"
}

# pactl on the server, never for more than 5 s: a server just started may
# take a connection and not answer it for a long while (pipewire-pulse
# restarted beside clients that reconnect), and pactl itself never gives up.
pactl_() {
  client_env timeout -k 1 5 pactl "$@"
}

server_answers() {
  pactl_ info >/dev/null 2>&1
}

print_exports() {
  echo 'unset PULSE_SERVER'
  printf 'export HOME=%q\n' "$home"
  printf 'export XDG_RUNTIME_DIR=%q\n' "$runtime"
  printf 'export NIVORA_PULSE_DIR=%q\n' "$base"
  printf 'export NIVORA_SOUND_SERVER=%q\n' "$kind"
}

# Alive, and not a zombie nobody reaped (nothing reaps in some containers).
running() {
  [ -n "$1" ] && kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null
}

pid_of() {
  awk -v n="$1" '$1 == n { print $2 }' "$pids" 2>/dev/null | tail -n 1
}

# Starts a process of the server in the background, in a session of its own,
# and notes its pid.
launch() {
  local name="$1"; shift
  setsid "$@" </dev/null >>"$base/$name.log" 2>&1 &
  echo "$name $!" >>"$pids"
}

null_sink_is_default() {
  pactl_ set-default-sink nullsink >/dev/null 2>&1 \
    && pactl_ set-default-source nullsink.monitor >/dev/null 2>&1 \
    && pactl_ info 2>/dev/null | grep -q '^Default Source: nullsink.monitor$'
}

# Retries a check for 20 s of wall time, however long each try takes: on a
# loaded machine a server's start is slow, and a try that hangs is cut off.
wait_until() {
  local what="$1" deadline=$((SECONDS + 20)); shift
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      say "cannot start: $what after 20 s"
      return 1
    fi
    sleep 0.1
  done
}

node_socket_exists() { [ -S "$runtime/pipewire-0" ]; }
bus_exists() { [ -S "$runtime/bus" ]; }
sink_exists() { pactl_ list short sinks 2>/dev/null | grep -q "[[:space:]]nullsink[[:space:]]"; }
# A load cut off by its time limit may still make the sink a moment later:
# look again before loading a second one.
null_sink_loaded() {
  sink_exists && return 0
  pactl_ load-module module-null-sink sink_name=nullsink rate=48000 format=s16le channels=2 >/dev/null 2>&1 \
    && return 0
  sleep 1
  sink_exists
}

start_pulseaudio() {
  for tool in pulseaudio pactl; do
    command -v "$tool" >/dev/null 2>&1 || { say "cannot start: $tool is not installed (Debian packages pulseaudio, pulseaudio-utils)"; return 1; }
  done
  # A server that died and was never reaped leaves its pid file behind, and
  # pulseaudio then refuses to start, taking the zombie for a running server.
  local pidfile="$runtime/pulse/pid"
  running "$(cat "$pidfile" 2>/dev/null)" || rm -f "$pidfile"
  # The desktop's configuration (default.pa): stream and device restore,
  # streams rescued when their device goes, the default device followed.
  if ! client_env pulseaudio -D --exit-idle-time=-1 --system=false \
       --log-target="file:$base/pulseaudio.log" >>"$base/pulseaudio.log" 2>&1; then
    say "cannot start: pulseaudio failed ($(grep -v -i -e 'root' -e 'dbus' -e 'cookie' "$base/pulseaudio.log" | tail -n 1))"
    return 1
  fi
  echo "pulseaudio $(cat "$pidfile" 2>/dev/null)" >>"$pids"
  wait_until "the server does not answer" server_answers
}

start_pipewire() {
  for tool in pipewire wireplumber pipewire-pulse pactl dbus-daemon; do
    command -v "$tool" >/dev/null 2>&1 || { say "cannot start: $tool is not installed (Debian packages pipewire, wireplumber, pipewire-pulse, pulseaudio-utils, dbus-daemon)"; return 1; }
  done
  # WirePlumber wants a session bus; the server gets one of its own, which
  # outlives a crash of the server and is reused by its restart.
  if ! running "$(pid_of dbus)"; then
    rm -f "$runtime/bus"
    launch dbus dbus-daemon --session --nofork --nopidfile --address="unix:path=$runtime/bus"
    wait_until "the server's session bus does not listen" bus_exists || return 1
  fi
  # What a crash left behind would stop the new processes from listening.
  rm -f "$runtime/pipewire-0" "$runtime/pipewire-0.lock" "$runtime/pipewire-0-manager" \
        "$runtime/pipewire-0-manager.lock" "$runtime/pulse/native" "$runtime/pulse/pid"
  local session=(env -u PULSE_SERVER "${folders[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus"
                 DISPLAY= WAYLAND_DISPLAY=)
  launch pipewire "${session[@]}" pipewire
  wait_until "pipewire does not listen" node_socket_exists || return 1
  # Both log what they decide (links made and moved, targets remembered,
  # clients' commands): a test that fails on the server's policy prints it.
  launch wireplumber "${session[@]}" WIREPLUMBER_DEBUG=3 wireplumber
  launch pipewire-pulse "${session[@]}" PIPEWIRE_DEBUG=3 pipewire-pulse
  wait_until "pipewire-pulse does not answer" server_answers
}

# One try at a running server with the null sink as its default source.
start_once() {
  if ! server_answers; then
    kill_server KILL >/dev/null
    "start_$kind" || return 1
  fi
  wait_until "the server cannot load a null sink" null_sink_loaded || return 1
  # The session manager may take a moment to see the new sink.
  wait_until "the server will not take nullsink.monitor as its default source" null_sink_is_default
}

start() {
  mkdir -p "$home" "$runtime" || { say "cannot create $base"; return 0; }
  chmod 700 "$base" "$runtime"
  # A server started right after a crash of its predecessor, beside clients
  # that reconnect at once, at times never gets going (PipeWire's session
  # manager waits on a stream that never becomes ready). A second start from
  # scratch is what a desktop's service manager does too.
  if ! start_once; then
    say "starting once more from scratch"
    kill_server KILL >/dev/null
    start_once || return 0
  fi
  watch_owner
  print_exports
}

# With $NIVORA_SERVER_OWNER (a process id), the server is stopped when that
# process ends, whatever way it ends: a test or a run killed midway leaves
# no server behind. The watcher ends by itself once the server was stopped.
watch_owner() {
  local owner="${NIVORA_SERVER_OWNER:-}" watcher
  [[ "$owner" =~ ^[1-9][0-9]*$ ]] || return 0
  watcher=$(cat "$base/watcher" 2>/dev/null)
  running "$watcher" && return 0
  # An owner that ended and was not reaped yet (a zombie) has ended too.
  setsid bash -c 'while kill -0 "$1" 2>/dev/null && ! grep -q "^State:.*Z" "/proc/$1/status" 2>/dev/null \
                        && [ -d "$2" ]; do sleep 1; done
                  [ -d "$2" ] && TMPDIR="$3" "$4" stop "$5"' \
    _ "$owner" "$base" "${TMPDIR:-/tmp}" "$(readlink -f "$0")" "$kind" </dev/null >/dev/null 2>&1 &
  echo "$!" >"$base/watcher"
}

# Signals the server's own processes (not its session bus) and keeps them
# on record; prints how many.
signal_server() {
  local signal="$1" name pid count=0
  if [ -f "$pids" ]; then
    while read -r name pid; do
      [ "$name" = dbus ] && continue
      running "$pid" && kill -"$signal" "$pid" 2>/dev/null && count=$((count + 1))
    done <"$pids"
  fi
  echo "$count"
}

# Signals the server's own processes (not its session bus) and forgets
# them; prints how many.
kill_server() {
  signal_server "$1"
  if [ -f "$pids" ]; then
    grep '^dbus ' "$pids" >"$pids.new" 2>/dev/null
    mv -f "$pids.new" "$pids"
  fi
}

stop() {
  [ -d "$base" ] || return 0
  local name pid tries left
  if [ -f "$pids" ]; then
    while read -r name pid; do
      # A frozen server (a test stopped it) takes the signal once thawed.
      running "$pid" && kill -TERM "$pid" 2>/dev/null && kill -CONT "$pid" 2>/dev/null
    done <"$pids"
    # A server still shutting down writes into its runtime folder; removed
    # under it, the folder would be left half there. 5 s, then no more asking.
    for tries in $(seq 50); do
      left=0
      while read -r name pid; do
        running "$pid" && left=1
      done <"$pids"
      [ "$left" = 0 ] && break
      sleep 0.1
    done
    while read -r name pid; do
      running "$pid" && kill -KILL "$pid" 2>/dev/null
    done <"$pids"
  fi
  rm -rf "$base"
}

case "${1:-}" in
  start) start ;;
  kill) kill_server KILL ;;
  freeze) signal_server STOP ;;
  thaw) signal_server CONT ;;
  stop) stop ;;
  *) echo "usage: $0 start|kill|freeze|thaw|stop [pulseaudio|pipewire]" >&2; exit 2 ;;
esac
exit 0
