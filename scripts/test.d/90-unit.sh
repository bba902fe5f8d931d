#!/usr/bin/env bash
# The unit and integration tests, through CTest; they run last, so that
# CTest's summary closes the output. When a sound server can be started, its
# address is exported so the tests that capture for real use it.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -x scripts/pulse-server.sh ]; then
  # shellcheck disable=SC1090
  eval "$(scripts/pulse-server.sh start)" || true
fi
ctest --test-dir build --output-on-failure -j2 --timeout 600
