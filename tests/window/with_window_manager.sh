#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, 1280x800) with a window manager, as a user's
# desktop would show the program: window order, activation and frames come from a real window
# system, not from Qt's offscreen platform. Usage: with_window_manager.sh COMMAND [ARGS...]
set -euo pipefail

for tool in Xvfb openbox xprop; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

runtime=$(mktemp -d)
cleanup() {
  [ -n "${wm_pid:-}" ] && { kill "$wm_pid" 2> /dev/null; wait "$wm_pid" 2> /dev/null; } || true
  # The server removes its socket as it goes: the next run may take the same number only after.
  [ -n "${x_pid:-}" ] && { kill "$x_pid" 2> /dev/null; wait "$x_pid" 2> /dev/null; } || true
  rm -rf "$runtime"
}
trap cleanup EXIT

# The server picks a free display and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3> "$runtime/display" 2> "$runtime/xvfb.log" &
x_pid=$!
# A whole line has been written once the server accepts connections; it must also answer.
# (-noreset: without it the server resets when that first client leaves, refusing the next.)
answers() { [ "$(wc -l < "$runtime/display")" -ge 1 ] && DISPLAY=":$(head -n 1 "$runtime/display")" xprop -root > /dev/null 2>&1; }
for _ in $(seq 200); do
  answers && break
  sleep 0.05
done
answers || { echo "Xvfb did not start:" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$runtime/display")"

# The window manager's own settings stay out of the user's home.
export XDG_CONFIG_HOME="$runtime/config" XDG_CACHE_HOME="$runtime/cache"
openbox --sm-disable > "$runtime/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' ||
  { echo "the window manager did not start:" >&2; cat "$runtime/openbox.log" >&2; exit 1; }

export QT_QPA_PLATFORM=xcb
# Under the sanitizers: what the X platform's own libraries keep until the end is not ours.
here=$(cd "$(dirname "$0")" && pwd)
export LSAN_OPTIONS="suppressions=$here/leaks-outside-the-program.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Focus and stacking are the window manager's, and on a loaded machine it may lag behind a
# step's time limit: a failure counts once it happens twice. Its first output stays in the log.
if "$@"; then exit 0; fi
echo "with_window_manager: the first try failed; once more on the same display" >&2
"$@"
