#!/usr/bin/env bash
# Installs what is missing, builds Nivora and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase says how long it took, so a run that grows slower shows where.
took() { echo "== $1 took $((SECONDS - $2)) s"; }
start=$SECONDS
scripts/install-deps.sh --test
took install "$start"
start=$SECONDS
scripts/build.sh
took build "$start"
status=0
for step in scripts/test.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  start=$SECONDS
  bash "$step" || status=1
  took "$step" "$start"
done
exit $status
