# Shared by the test run (scripts/test.d/90-unit.sh) and the soak
# (scripts/soak.sh): a sound server started fresh for each round, and the
# load that CI's machine runs beside the tests. Which tests a round runs is
# chosen by their CTest labels, given where the tests are registered
# (tests/CMakeLists.txt): `capture` for those that capture through a sound
# server or drive the device, `long` for the minute-long ones the rounds
# under load leave out. Source it from the repository's root.

# The process whose end ends the load, whatever way it ends (SIGKILL too):
# the script that sourced this file.
load_owner=$$
load_pids=()
load_file="${TMPDIR:-/tmp}/nivora-load-$$.bin"

# A busy loop on every core and a disk writer that syncs, at normal
# priority. Each runs in a session of its own, so that stopping it stops
# what it started (the writer's dd); each also ends by itself within a
# moment of its owner's end, so a run killed midway leaves no load behind.
start_load() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    setsid bash -c 'while kill -0 "$1" 2>/dev/null; do for ((j = 0; j < 100000; j++)); do :; done; done' \
      _ "$load_owner" </dev/null >/dev/null 2>&1 &
    load_pids+=($!)
  done
  setsid bash -c 'while kill -0 "$1" 2>/dev/null; do dd if=/dev/zero of="$2" bs=1M count=64 conv=fsync status=none; done; rm -f "$2"' \
    _ "$load_owner" "$load_file" </dev/null >/dev/null 2>&1 &
  load_pids+=($!)
}

stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill -- "-$pid" 2>/dev/null
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  load_pids=()
  rm -f "$load_file"
}

# Stops the private servers of both kinds, whoever started them: what an
# earlier run left (one that was killed midway leaves its servers running)
# must not carry its state into this one.
stop_servers() {
  local kind
  for kind in pulseaudio pipewire; do
    scripts/pulse-server.sh stop "$kind"
  done
}

# The loops of an earlier run that was killed while its load ran end by
# themselves; a file its writer left is removed here.
remove_stale_load() {
  rm -f "${TMPDIR:-/tmp}"/nivora-load-*.bin "${TMPDIR:-/tmp}/nivora-load.bin"
}
