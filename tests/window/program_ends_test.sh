#!/usr/bin/env bash
# The real program on a real window system: with the check window left open beside the list
# window, closing the list window and then the main window must end the process. A process that
# lived on would take over every later start, which then ends silently.
# Usage (under with_window_manager.sh): program_ends_test.sh PROGRAM TEMPLATE.wbs
set -euo pipefail
program=$1
template=$2

for tool in xdotool wmctrl; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done

home=$(mktemp -d)
trap 'kill "${pid:-0}" 2> /dev/null || true; rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
cp "$template" "$home/schule.abs"
chmod u+w "$home/schule.abs"

fail() { echo "FAILED: $*" >&2; exit 1; }

# Waits up to 20 s for a visible window whose title matches; prints its id.
window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/config" \
  "$program" "$home/schule.abs" > "$home/program.log" 2>&1 &
pid=$!

main=$(window '^Meldungen für') || fail "the main window did not appear"
# The start-up opens the file named on the command line in the list window.
list=$(window 'Kreisfinale') || fail "the list window did not appear"
xdotool windowactivate --sync "$list" > /dev/null 2>&1 || true
xdotool key --window "$list" --clearmodifiers alt+p
sleep 0.3
xdotool key --clearmodifiers Return
check=$(window '^Meldungen überprüfen') || fail "the check window did not appear"

wmctrl -i -c "$list"
for _ in $(seq 100); do
  xdotool search --onlyvisible --name 'Kreisfinale' > /dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Meldungen überprüfen' > /dev/null 2>&1 || fail "the check window closed with the list window"
wmctrl -i -c "$main"

for _ in $(seq 100); do
  kill -0 "$pid" 2> /dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2> /dev/null; then
  fail "the program still runs 10 s after its main window closed"
fi
wait "$pid" || fail "the program ended with an error: $(cat "$home/program.log")"
