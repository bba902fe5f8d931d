#!/usr/bin/env bash
# The fault table: every fault tried on the build, with its measured figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/fault-table.sh
