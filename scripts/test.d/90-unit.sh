#!/usr/bin/env bash
# The unit and integration tests, through CTest; they run last, so that the
# summary closes the output. Three rounds:
#   1. every test, on PulseAudio with its desktop configuration; its fault
#      tests' rows make the fault table, printed after it;
#   2. the capture, restart and device tests again on PipeWire with
#      WirePlumber and pipewire-pulse;
#   3. the same tests on each server while the machine is loaded: a busy loop
#      on every core and a disk writer that syncs, at normal priority.
# Each server is started by scripts/pulse-server.sh. The last line sums the
# rounds: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/../.."

# shellcheck source=../lib/rounds.sh
. scripts/lib/rounds.sh

passed=0
failed=0
log="$(mktemp)"
digest="$(mktemp)"
faults="$(mktemp)"
# Whatever way the run ends, it leaves no server and no load running.
trap 'stop_load; stop_servers; rm -f "$log" "$digest" "$faults"' EXIT
remove_stale_load
stop_servers

# From a round's ctest output, each failed test with what its output says
# of the failure (each assertion with the lines after it, notes, crashes),
# at most 40 lines a test: the end of a long run's output is what survives
# of it, so the failures are told again there.
failures() {
  awk -v title="$1" '
    /Test +#[0-9]+: .*(\*\*\*(Failed|Timeout|Exception)|Not Run)/ && !/Disabled/ {
      name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ \.+.*/, "", name)
      print "-- " title ": " name; failing = 1; lines = 0; next
    }
    /^ *Start +[0-9]+:|Test +#[0-9]+: / { failing = 0 }
    failing && lines < 40 && (after > 0 || /Failure|note:|error|Error|terminate|Sanitizer|signal|Timeout/) {
      print "   " $0; lines++
      after = /Failure/ ? 4 : after - 1
    }'
}

# Runs ctest with the given arguments on the server of kind $1 and adds its
# counts to the sums. A server that cannot start leaves its tests skipped.
round() {
  local kind="$1" title="$2"; shift 2
  echo "== $title"
  # Each round has a server of its own, started fresh: no stream, module
  # or remembered device of the round before carries over.
  stop_servers
  (
    # shellcheck disable=SC1090
    eval "$(NIVORA_SERVER_OWNER=$$ scripts/pulse-server.sh start "$kind")"
    ctest --test-dir build --output-on-failure --timeout 600 "$@"
  ) 2>&1 | tee "$log"
  local summary total bad
  summary="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$summary" ]; then
    echo "$title: ctest gave no summary"
    failed=$((failed + 1))
    return
  fi
  failures "$title" <"$log" >>"$digest"
  total="$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")"
  bad="$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$summary")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
}

# The fault tests write their rows as they run, in this round only.
NIVORA_FAULT_RESULTS="$faults" round pulseaudio "all tests, on PulseAudio (desktop configuration)" -j2
echo "== the fault table, from that round's fault tests"
if ! scripts/fault-table.sh --rows "$faults"; then
  echo "the fault table has failed rows, or none"
  failed=$((failed + 1))
fi
round pipewire "capture and device tests, on PipeWire with WirePlumber" -j2 -L capture
start_load
# Less the minute-long ones: they run on both servers idle, and in the soak
# under load; here they alone would take CI's run past twenty minutes.
round pulseaudio "capture and device tests under load, on PulseAudio" -j2 -L capture -LE long
round pipewire "capture and device tests under load, on PipeWire" -j2 -L capture -LE long
stop_load
stop_servers

if [ -s "$digest" ]; then
  echo "== the failures again, as their tests told them"
  cat "$digest"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
