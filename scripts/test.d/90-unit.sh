#!/usr/bin/env bash
# The unit and integration tests, through CTest; they run last, so that the
# summary closes the output. Three rounds:
#   1. every test, on PulseAudio with its desktop configuration;
#   2. the capture, restart and device tests again on PipeWire with
#      WirePlumber and pipewire-pulse;
#   3. the same tests on each server while the machine is loaded: a busy loop
#      on every core and a disk writer that syncs, at normal priority.
# Each server is started by scripts/pulse-server.sh. The last line sums the
# rounds: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."

# The tests that capture through a sound server or drive the device.
capture_tests='^(RealCapture|Inputs/RealCaptureThrough|CounterTake|ToneTake|MciTakes|MciFormats|MciAliases|SoundServerKilledTest|UiBlockedTest)\.'

passed=0
failed=0
log="$(mktemp)"
load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  load_pids=()
  rm -f "${TMPDIR:-/tmp}/nivora-load.bin"
}
trap 'stop_load; rm -f "$log"' EXIT

# Runs ctest with the given arguments on the server of kind $1 and adds its
# counts to the sums. A server that cannot start leaves its tests skipped.
round() {
  local kind="$1" title="$2"; shift 2
  echo "== $title"
  (
    # shellcheck disable=SC1090
    eval "$(scripts/pulse-server.sh start "$kind")"
    ctest --test-dir build --output-on-failure --timeout 600 "$@"
  ) 2>&1 | tee "$log"
  local summary total bad
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$summary" ]; then
    echo "$title: ctest gave no summary"
    failed=$((failed + 1))
    return
  fi
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  bad="$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$summary")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

start_load() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
  done
  bash -c 'while :; do dd if=/dev/zero of="$1" bs=1M count=64 conv=fsync status=none; done' \
    _ "${TMPDIR:-/tmp}/nivora-load.bin" &
  load_pids+=($!)
}

round pulseaudio "all tests, on PulseAudio (desktop configuration)" -j2
round pipewire "capture and device tests, on PipeWire with WirePlumber" -j2 -R "$capture_tests"
start_load
round pulseaudio "capture and device tests under load, on PulseAudio" -j2 -R "$capture_tests"
round pipewire "capture and device tests under load, on PipeWire" -j2 -R "$capture_tests"
stop_load
for kind in pulseaudio pipewire; do
  scripts/pulse-server.sh stop "$kind"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
