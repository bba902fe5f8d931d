#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and
# testing Nivora needs. Idempotent: when everything is present it only checks.
#   scripts/install-deps.sh           build and run
#   scripts/install-deps.sh --test    also what the tests, fuzzers and benchmarks use
set -euo pipefail

runtime=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libpulse-dev portaudio19-dev libsndfile1-dev libasound2-dev libjack-jackd2-dev
  fonts-ipafont-gothic qt6-translations-l10n
  libfuse3-dev libx11-dev
)
testing=(
  libgtest-dev libgmock-dev
  pulseaudio pulseaudio-utils alsa-utils sox xvfb xdotool fuse3
  pipewire wireplumber pipewire-pulse
  dbus-daemon
  gnome-session-bin xdg-desktop-portal xdg-desktop-portal-gtk
  clang libclang-rt-14-dev
  lintian appstream dpkg-dev file desktop-file-utils
  qt6-wayland weston at-spi2-core python3-dbus
  valgrind tzdata libcap2-bin util-linux faketime
)

want=("${runtime[@]}")
[ "${1:-}" = "--test" ] && want+=("${testing[@]}")

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
