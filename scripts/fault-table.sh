#!/usr/bin/env bash
# Runs the fault tests (tests/faults) and prints one row per fault: the fault,
# what the program did, what was lost (in frames or bytes) and whether it
# passes against "nothing lost that had been captured". The figures are the
# ones measured in this run. Faults that cannot be tried here (mounting a
# tmpfs needs root; a sound server needs pulseaudio) show as SKIP with the
# reason. Exits 1 when a fault fails or the tests themselves fail.
#   NIVORA_BUILD_DIR  build folder (default: build); the two fault targets
#                     are brought up to date in it first
set -uo pipefail
cd "$(dirname "$0")/.."
build="${NIVORA_BUILD_DIR:-build}"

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

echo "| Fault | What the program did | Lost | Result |"
echo "|---|---|---|---|"
awk -F '\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }' "$results"

rows=$(wc -l <"$results")
failed=$(awk -F '\t' '$4 == "FAIL"' "$results" | wc -l)
skipped=$(awk -F '\t' '$4 == "SKIP"' "$results" | wc -l)
echo
echo "faults: $rows tried, $((rows - failed - skipped)) passed, $failed failed, $skipped skipped"
if [ $tests_status -ne 0 ]; then
  echo "the fault tests report failures:"
  grep -E '^\[  FAILED  \]|Failure$|^ *(Expected|Which is|Value of)' "$work/tests.log" | sed 's/^/    /' | head -n 40
fi
[ "$failed" -eq 0 ] && [ $tests_status -eq 0 ]
