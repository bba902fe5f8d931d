#!/usr/bin/env bash
# Installs what is missing, builds Nivora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# Said first, so that nobody waits for a build only to learn this.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "nivora: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); start it from a desktop session." >&2
  exit 1
fi
scripts/install-deps.sh
scripts/build.sh
exec build/app/nivora
