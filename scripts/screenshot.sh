#!/usr/bin/env bash
# Renders the main dialog with Qt's offscreen platform (no display needed)
# into docs/nivora-dialog.png.
#   scripts/screenshot.sh [build-dir]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 --target nivora-screenshot >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tools/nivora-screenshot" docs/nivora-dialog.png
echo "wrote docs/nivora-dialog.png"
