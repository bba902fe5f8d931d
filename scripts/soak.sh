#!/usr/bin/env bash
# Steadiness by repetition: runs the capture, device and restart tests N
# times on each sound server, idle and under the load CI's machine carries
# (a busy loop per core and a syncing disk writer), each round on a server
# started fresh. Then prints one table: each test, its runs, its failures.
# A failed round's whole output is kept and named under the table.
#
#   scripts/soak.sh N [idle|load|both] [pulseaudio|pipewire|both]
#
# Needs a build (scripts/build.sh) and the test packages
# (scripts/install-deps.sh --test). Exits non-zero when any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."

rounds="${1:-}"
loads="${2:-both}"
kinds="${3:-both}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 N [idle|load|both] [pulseaudio|pipewire|both]" >&2
  exit 2
fi
case "$loads" in idle | load) ;; both) loads="idle load" ;; *) echo "$0: idle, load or both" >&2; exit 2 ;; esac
case "$kinds" in pulseaudio | pipewire) ;; both) kinds="pulseaudio pipewire" ;; *) echo "$0: pulseaudio, pipewire or both" >&2; exit 2 ;; esac
[ -d build ] || { echo "$0: no build/ (run scripts/build.sh first)" >&2; exit 2; }

# shellcheck source=lib/rounds.sh
. scripts/lib/rounds.sh

logs="${NIVORA_SOAK_LOGS:-soak-logs}"
mkdir -p "$logs"
results="$logs/results.txt" # one "condition test verdict" line per test run
: >"$results"
trap 'stop_load; stop_servers' EXIT
remove_stale_load

for ((r = 1; r <= rounds; r++)); do
  for load in $loads; do
    [ "$load" = load ] && start_load
    for kind in $kinds; do
      condition="$kind/$load"
      log="$logs/round-$r-$kind-$load.log"
      stop_servers
      (
        # shellcheck disable=SC1090
        eval "$(NIVORA_SERVER_OWNER=$$ scripts/pulse-server.sh start "$kind")"
        ctest --test-dir build --output-on-failure --timeout 600 -j2 -L capture
      ) >"$log" 2>&1
      # ctest's line for each test: "  3/32 Test  #7: Suite.Name ...   Passed    2.1 sec",
      # or "***Failed", "***Timeout", "***Skipped", "Not Run" after the dots.
      sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\.+ *(\*\*\*)?([A-Za-z]+).*/\1 \3/p' "$log" |
        while read -r test verdict; do echo "$condition $test $verdict"; done >"$log.results"
      cat "$log.results" >>"$results"
      summary="$(grep -E 'tests passed' "$log" | tail -n 1)"
      echo "round $r, $condition: ${summary:-no summary from ctest}"
      if [ -z "$summary" ] || ! grep -q ' 0 tests failed' <<<"$summary" || awk '$3 != "Passed" { bad = 1 } END { exit !bad }' "$log.results"; then
        echo "  kept: $log"
      else
        rm -f "$log"
      fi
      rm -f "$log.results"
    done
    [ "$load" = load ] && stop_load
  done
done
stop_servers

echo
printf '%-20s %-75s %5s %8s\n' condition test runs failures
awk '{ key = $1 " " $2; runs[key]++; if ($3 != "Passed") bad[key]++ }
     END { for (k in runs) { split(k, p, " "); printf "%-20s %-75s %5d %8d\n", p[1], p[2], runs[k], bad[k] } }' \
  "$results" | sort
total="$(wc -l <"$results")"
failures="$(awk '$3 != "Passed"' "$results" | wc -l)"
echo
echo "soak: $rounds round(s); $((total - failures)) passed, $failures failed"
kept="$(ls "$logs"/round-*.log 2>/dev/null)"
[ -n "$kept" ] && echo "output of the rounds with a failure:" && echo "$kept"
[ "$failures" -eq 0 ] && [ "$total" -gt 0 ]
