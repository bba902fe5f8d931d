#!/usr/bin/env bash
# Runs the fault tests (tests/faults) and prints one row per fault: the fault,
# what the program did, what was lost (in frames or bytes) and whether it
# passes against "nothing lost that had been captured". The figures are the
# ones measured in this run. Faults that cannot be tried here (mounting a
# tmpfs needs root; a sound server needs pulseaudio) show as SKIP with the
# reason. Exits 1 when a fault fails or the tests themselves fail.
#   NIVORA_BUILD_DIR  build folder (default: build); the two fault targets
#                     are brought up to date in it first
#
#   scripts/fault-table.sh --rows FILE
# prints the table from rows the fault tests already wrote into FILE (they
# append one when NIVORA_FAULT_RESULTS names it, as the test run's first
# round does), without running them again; exits 1 when a row failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${NIVORA_BUILD_DIR:-build}"

table() {
  echo "| Fault | What the program did | Lost | Result |"
  echo "|---|---|---|---|"
  awk -F '\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$1"
  rows=$(wc -l <"$1")
  failed=$(awk -F '\t' '$4 == "FAIL"' "$1" | wc -l)
  skipped=$(awk -F '\t' '$4 == "SKIP"' "$1" | wc -l)
  echo
  echo "faults: $rows tried, $((rows - failed - skipped)) passed, $failed failed, $skipped skipped"
}

if [ "${1:-}" = --rows ]; then
  if [ ! -s "${2:-}" ]; then
    echo "fault-table: no rows in ${2:-(no file named)}" >&2
    exit 1
  fi
  table "$2"
  [ "$failed" -eq 0 ]
  exit
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "fault-table: no build in $build (run scripts/build.sh first)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if ! cmake --build "$build" -j2 --target test_faults nivora_fault_helper >"$work/build.log" 2>&1; then
  echo "fault-table: building the fault tests failed:" >&2
  tail -n 30 "$work/build.log" >&2
  exit 1
fi
results="$work/results.tsv"
: >"$results"
NIVORA_FAULT_RESULTS="$results" "$build/tests/faults/test_faults" >"$work/tests.log" 2>&1
tests_status=$?

table "$results"
if [ $tests_status -ne 0 ]; then
  echo "the fault tests report failures:"
  grep -E '^\[  FAILED  \]|Failure$|^ *(Expected|Which is|Value of)' "$work/tests.log" | sed 's/^/    /' | head -n 40
fi
[ "$failed" -eq 0 ] && [ $tests_status -eq 0 ]
