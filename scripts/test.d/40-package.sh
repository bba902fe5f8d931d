#!/usr/bin/env bash
# The Debian package: builds it with CPack from the build folder, then checks
# that lintian finds no error, that it holds exactly the expected files, that
# its dependencies are runtime packages only, that its desktop entry, icons and
# AppStream metadata are valid, that the packaged binary starts from an
# unpacked copy, and (as root) that once installed its wake helper has its
# capability and that removal leaves nothing. Prints one line per check; exits
# 1 when any check fails.
#   NIVORA_BUILD_DIR  build folder to package (default: build)
set -uo pipefail
cd "$(dirname "$0")/../.."
build="$(realpath "${NIVORA_BUILD_DIR:-build}")"

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
indent() { sed 's/^/      /'; }

work="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# --- build the package --------------------------------------------------------
if [ ! -f "$build/CPackConfig.cmake" ]; then
  fail "no $build/CPackConfig.cmake: configure and build first (scripts/build.sh)"
  exit 1
fi
if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
  fail "cpack could not build the package"; indent <"$work/cpack.log"
  find "$work/out" -name PreinstallOutput.log -exec tail -n 30 {} \; | indent
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made ${#debs[@]} .deb files instead of one"; exit 1
fi
deb="${debs[0]}"
pass "cpack built $(basename "$deb")"

# --- lintian ------------------------------------------------------------------
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" >"$work/lintian.tags" || true
if [ $lintian_status -eq 0 ]; then
  pass "lintian: no errors ($(grep -c '^[WIP]:' "$work/lintian.tags") warnings and notes)"
else
  fail "lintian reports errors"
fi
indent <"$work/lintian.tags"

# --- file list ----------------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\.##' | grep -v '/$' | sort >"$work/files.actual"
sort "$build/packaging/package-files.txt" >"$work/files.expected"
if diff -u "$work/files.expected" "$work/files.actual" >"$work/files.diff"; then
  pass "file list: the $(wc -l <"$work/files.expected") expected files, nothing else"
else
  fail "file list differs from packaging/package-files.txt.in (- expected, + packaged)"
  indent <"$work/files.diff"
fi

# --- dependencies -------------------------------------------------------------
depends="$(dpkg-deb -f "$deb" Depends)"
echo "      Depends: $depends"
for needed in libqt6widgets6 libqt6dbus6 libpulse0 libportaudio2 libsndfile1 fonts-ipafont-gothic qt6-translations-l10n; do
  if grep -Eq "(^|[ ,|])$needed( |,|$)" <<<"$depends"; then
    pass "depends on $needed"
  else
    fail "does not depend on $needed"
  fi
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
echo "      Recommends: $recommends"
if grep -Eq "(^|[ ,|])qt6-wayland( |,|$)" <<<"$recommends"; then
  pass "recommends qt6-wayland"
else
  fail "does not recommend qt6-wayland"
fi
build_only="$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -E -- '-dev$|^(cmake|build-essential|pkg-config|g\+\+|gcc)$' || true)"
if [ -z "$build_only" ]; then
  pass "no build-time package among the dependencies"
else
  fail "build-time packages among the dependencies: $(echo $build_only)"
fi

# --- unpacked copy: contents ----------------------------------------------------
root="$work/root"
dpkg-deb -x "$deb" "$root"

# One reverse-DNS id names the AppStream component, the desktop entry (so
# that a desktop launching it gives it a scope with that name) and the icon.
app_id="$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$root"/usr/share/metainfo/*.metainfo.xml | head -n 1)"
if [[ "$app_id" =~ ^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z][A-Za-z0-9_-]*){2,}$ ]]; then
  pass "AppStream id $app_id is a reverse-DNS name"
else
  fail "AppStream id '$app_id' is not a reverse-DNS name"
fi
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$root"/usr/share/metainfo/*.metainfo.xml \
  && pass "metainfo launches $app_id.desktop" || fail "metainfo does not launch $app_id.desktop"
desktop="$root/usr/share/applications/$app_id.desktop"
[ -f "$desktop" ] && pass "desktop entry is named after the AppStream id" || fail "no desktop entry $app_id.desktop"
for line in 'Name=Nivora' "Icon=$app_id" 'Exec=nivora' 'Categories=AudioVideo;Audio;Recorder;'; do
  grep -qxF "$line" "$desktop" && pass "desktop entry has $line" || fail "desktop entry lacks $line"
done
for key in 'Name\[ja\]' 'Comment' 'Comment\[ja\]'; do
  grep -Eq "^$key=.+" "$desktop" && pass "desktop entry has ${key//\\/}" || fail "desktop entry lacks ${key//\\/}"
done
if command -v desktop-file-validate >/dev/null; then
  if desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1; then
    pass "desktop-file-validate accepts the desktop entry"
  else
    fail "desktop-file-validate rejects the desktop entry"
  fi
  indent <"$work/desktop.log"
else
  echo "skip: desktop-file-validate is not installed (package desktop-file-utils)"
fi

for size in 16 32; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
  if file "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size,"; then
    pass "icon ${size}x${size} is a $size-pixel PNG"
  else
    fail "icon ${size}x${size}: $(file -b "$icon" 2>&1)"
  fi
done

metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if appstreamcli validate --no-net "${metainfo[0]}" >"$work/appstream.log" 2>&1; then
  pass "appstreamcli validate --no-net accepts $(basename "${metainfo[0]}")"
else
  fail "appstreamcli validate --no-net rejects $(basename "${metainfo[0]}")"
fi
indent <"$work/appstream.log"
grep -q '<image>https\?://.*nivora-dialog\.png</image>' "${metainfo[0]}" \
  && pass "metainfo shows the dialog's screenshot" || fail "metainfo has no screenshot of the dialog"

# --- unpacked copy: the binary starts ---------------------------------------------
binary="$root/usr/bin/nivora"
if [ ! -x "$binary" ]; then
  fail "no executable usr/bin/nivora in the package"
else
  missing="$(ldd "$binary" | grep 'not found' || true)"
  [ -z "$missing" ] && pass "every library of usr/bin/nivora resolves" \
    || { fail "libraries of usr/bin/nivora not found:"; indent <<<"$missing"; }
  mkdir -p "$work/config" "$work/cache"
  QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
    "$binary" >"$work/run.log" 2>&1 </dev/null &
  app_pid=$!
  sleep 2
  if kill -0 "$app_pid" 2>/dev/null; then
    pass "the packaged binary is still running after 2 s (offscreen)"
    kill "$app_pid"; wait "$app_pid" 2>/dev/null
  else
    wait "$app_pid"; status=$?
    fail "the packaged binary ended within 2 s with status $status"
    indent <"$work/run.log"
  fi
  app_pid=""
fi

# --- installed: the wake helper's capability, then removal --------------------
# apt installs the package as a person does; its postinst gives the helper
# cap_wake_alarm and nothing else any capability, and purging it leaves none
# of its files. A nivora package already installed here is left alone.
helper=/usr/libexec/nivora/nivora-wake
if [ "$(id -u)" -ne 0 ]; then
  echo "skip: installing the package needs root"
elif dpkg-query -W -f='${Status}' nivora 2>/dev/null | grep -q 'ok installed'; then
  echo "skip: a nivora package is already installed on this machine"
elif ! apt-get install -y -q -o DPkg::Lock::Timeout=600 "$deb" >"$work/apt.log" 2>&1; then
  fail "apt-get cannot install the package"; tail -n 30 "$work/apt.log" | indent
else
  pass "apt-get installs the package"
  caps="$(getcap "$helper" 2>&1)"
  [ "$caps" = "$helper cap_wake_alarm=ep" ] && pass "getcap: $caps" || fail "the helper's capability after install: '$caps'"
  others="$(dpkg -L nivora | while read -r f; do [ -f "$f" ] && [ "$f" != "$helper" ] && getcap "$f"; done)"
  [ -z "$others" ] && pass "no other installed file carries a capability" || { fail "other files carry capabilities:"; indent <<<"$others"; }
  if apt-get purge -y -q -o DPkg::Lock::Timeout=600 nivora >"$work/purge.log" 2>&1; then
    left="$(while read -r f; do [ -e "$f" ] && echo "$f"; done <"$work/files.expected"; [ -e /usr/libexec/nivora ] && echo /usr/libexec/nivora)"
    [ -z "$left" ] && pass "purging the package leaves none of its files" || { fail "left after purge:"; indent <<<"$left"; }
  else
    fail "apt-get cannot purge the package"; tail -n 30 "$work/purge.log" | indent
  fi
fi

if [ $failures -eq 0 ]; then
  echo "package: all checks passed"
else
  echo "package: $failures check(s) failed"
  exit 1
fi
