#!/usr/bin/env bash
# Pictures of the program's windows as the window system shows them, frame and title bar
# included: builds the screenshot tour (tools/screenshot-tour) and the bundled templates, starts
# a virtual X display of 1280x800 with the openbox window manager, lets the tour walk the windows
# on a registration database of twelve athletes and checks that every picture is in
# build/screenshots/ (one PNG per window, plus tour.log). Exits non-zero when one is missing.
#
# KOVA_BUILD_DIR names the build folder (default build/screenshots-build).
set -euo pipefail
cd "$(dirname "$0")/.."

# The X display, its window manager, xprop to see the manager start, a font, the xcb headers
# the tour asks for window frames with, and Qt's X platform.
bash scripts/install-deps.sh openbox x11-utils fonts-dejavu-core libxcb1-dev qt6-qpa-plugins

build=${KOVA_BUILD_DIR:-build/screenshots-build}
out=build/screenshots
if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kova_screenshot_tour templates

pictures=(
  main-window registration-list entry-form-faults entry-form-error-list check-window print-preview
  quv-preview import-question take-over template-catalogue template-editor about-box
)

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# The program's per-user store and the window manager's files stay in the temporary folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

openbox --sm-disable > "$work/openbox.log" 2>&1 &
wm_pid=$!
# The manager is ready when it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || { echo "openbox did not come up" >&2; exit 1; }

# A German desktop, as the program's users have it (formats of Qt's own controls).
export LANG=de_DE.UTF-8 LC_ALL= QT_QPA_PLATFORM=xcb

mkdir -p "$out"
rm -f "$out"/*.png "$out/tour.log"
status=0
timeout 600 "$build/screenshot-tour/KovaMeldungen" "$out" "$build/Vorlagen" 2>&1 | tee "$out/tour.log" || status=$?

missing=()
for name in "${pictures[@]}"; do
  [ -s "$out/$name.png" ] || missing+=("$name.png")
done
if ((${#missing[@]})); then
  echo "missing in $out: ${missing[*]}" >&2
  exit 1
fi
if ((status != 0)); then
  echo "the tour reported failures (exit $status), see $out/tour.log" >&2
  exit "$status"
fi
echo "${#pictures[@]} pictures in $out"
