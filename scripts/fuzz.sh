#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz/ and runs each for the given number of seconds (default 30),
# starting from its committed seeds in fuzz/corpus/<target>/. Exits non-zero
# when any fuzzer finds a crash; the input that crashed is kept under
# build-fuzz/artifacts/<target>/ (replay it: build-fuzz/<target> <file>).
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
build="${NIVORA_FUZZ_BUILD:-build-fuzz}"

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in fuzz/corpus/*/; do
    t="$(basename "$seeds")"
    if [ -x "$build/$t" ]; then
      targets+=("$t")
    else
      echo "fuzz: $t is not built (its sources are not in the tree yet)" >&2
    fi
  done
fi

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"     # grows while fuzzing; the seeds stay clean
  artifacts="$build/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $t: ${seconds}s"
  if "$build/$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "fuzz/corpus/$t" \
       >"$build/$t.log" 2>&1; then
    grep -E '^stat::number_of_executed_units' "$build/$t.log" | sed "s/^/   /" || true
  else
    status=1
    echo "fuzz: $t FAILED; see $build/$t.log and $artifacts" >&2
    grep -E 'ERROR|SUMMARY|^fuzz_|runtime error' "$build/$t.log" | head -20 >&2 || true
  fi
done
exit $status
