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

bash scripts/install-deps.sh

build=${KOVA_BUILD_DIR:-build/screenshots-build}
out=build/screenshots
if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVA_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target kova_screenshot_tour templates manual

pictures=(
  main-window registration-list entry-form-faults entry-form-error-list check-window print-preview
  quv-preview import-question take-over roster-preview template-catalogue template-editor about-box
  help-list-window help-main-window
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program's per-user store stays in the temporary folder.
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"

mkdir -p "$out"
rm -f "$out"/*.png "$out/tour.log"
status=0
# A German desktop, as the program's users have it (formats of Qt's own controls), on a virtual
# X display with a window manager.
HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime" \
  LANG=de_DE.UTF-8 LC_ALL= timeout 600 tests/window/with_window_manager.sh \
  "$build/screenshot-tour/KovaMeldungen" "$out" "$build/Vorlagen" 2>&1 | tee "$out/tour.log" || status=$?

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
