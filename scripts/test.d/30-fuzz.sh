#!/usr/bin/env bash
# Each fuzzer for 30 seconds under AddressSanitizer and UBSan; fails on a crash.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/fuzz.sh 30
