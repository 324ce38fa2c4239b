#!/usr/bin/env bash
# End-to-end test of the real viewer: runs it against small generated data
# sets in a private folder on a private Xvfb server, drives it with xdotool
# and checks its console lines and pixels of screenshots.
#
# Usage: run_e2e.sh <lumora executable> <lumora_e2e_volume helper>
#
# Control positions, relative to the control window's top-left corner, were
# measured from a screenshot of the control layer's layout (ImGui default font,
# the "Transfer Function" and "Camera" rollouts open as at start-up). Each
# click is followed by a check that the clicked radio button shows as
# selected, so a moved layout fails loudly instead of clicking elsewhere.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "--- console:" >&2
  cat "$work/out.txt" >&2 || true
  echo "--- errors:" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

shot() { import -window root "$work/$1.png"; }

brightness() { pixel "$@" | awk '{ print $1 + $2 + $3 }'; }

click() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool click 1
}

startXvfb

# GLEW refuses an OpenGL 1.0 context (Mesa can be told to report one): the
# viewer says so on standard error, never starts DevIL and exits with 1.
set +e
(cd "$work" && MESA_GL_VERSION_OVERRIDE=1.0 timeout 30 "$lumora" >"$work/out.txt" 2>"$work/err.txt")
rc=$?
set -e
if [ "$rc" -eq 124 ]; then
  echo "skipped the GLEW failure: the driver ignores MESA_GL_VERSION_OVERRIDE"
else
  [ "$rc" -eq 1 ] || fail "exit code $rc after a GLEW failure, expected 1"
  [ "$(grep -v '^$' "$work/out.txt" | tail -1)" = "- Initializing GLEW ..." ] || fail "standard output does not end with the GLEW line"
  grep -q "^Error initializing GLEW: ." "$work/err.txt" || fail "no GLEW error message"
  ! grep -q "DevIL" "$work/out.txt" || fail "DevIL was started after the GLEW failure"
fi
waitFor 50 sh -c '! xdotool search --name "^Lumora" >/dev/null' || true

# Without the default data set the viewer reports the file and still opens
# both windows on its empty 1 x 1 x 1 volume. (A working directory with a
# dat/ folder is taken as the project's; without one the viewer would find
# the data sets beside the program.)
mkdir -p "$work/empty/dat"
(cd "$work/empty" && exec "$lumora" >"$work/out.txt" 2>"$work/err.txt") &
pid=$!
waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "no control window without data"
waitFor 600 xdotool search --name '^Lumora$' >/dev/null || fail "no render window without data"
sleep 1
grep -q -F "+ Error loading file." "$work/err.txt" || fail "no load error line without data"
grep -q -F "dat/skewed_head.dat" "$work/err.txt" || fail "the load error does not name the file"
grep -q -F -- "- DevIL initialized." "$work/out.txt" || fail "start-up did not finish without data"
! grep -q -i "texture" "$work/err.txt" || fail "texture errors on the 1 x 1 x 1 volume"
kill -0 "$pid" || fail "the viewer ended without data"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
waitFor 50 sh -c '! xdotool search --name "^Lumora" >/dev/null' || true

mkdir -p "$work/dat"
"$makeVolume" "$work/dat/skewed_head.dat" 32 24 16
"$makeVolume" "$work/dat/lobster.dat" 20 20 20
cd "$work"

"$lumora" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!

waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "the control window did not open"
waitFor 600 xdotool search --name '^Lumora$' >/dev/null || fail "the render window did not open"
sleep 1.5
read -r rx ry < <(windowOrigin Lumora)
read -r cx cy < <(windowOrigin "Lumora Controls")
echo "render window at $rx,$ry; control window at $cx,$cy"
[ "$rx,$ry" = "320,50" ] || fail "render window at $rx,$ry, expected 320,50"
[ "$cx,$cy" = "20,50" ] || fail "control window at $cx,$cy, expected 20,50"

# Start-up lines, in order.
expected=(
  "- Loading file 'dat/skewed_head.dat'"
  "- Initializing GLUT ..."
  "	- Initializing GLUI ..."
  "	- GLUI initialized."
  "- GLUT initialized."
  "- Initializing GLEW ..."
  "- GLEW initialized."
  "- Initializing DevIL ..."
  "- DevIL initialized."
)
last=0
for line in "${expected[@]}"; do
  n=$(grep -n -F -- "$line" "$work/out.txt" | head -1 | cut -d: -f1)
  [ -n "$n" ] || fail "missing start-up line '$line'"
  [ "$n" -gt "$last" ] || fail "start-up line '$line' out of order"
  last=$n
done
[ ! -s "$work/err.txt" ] || fail "unexpected error output"

# Slice X of 32 x 24 x 16: a 729.6 x 486.4 quad around (384, 384) with the
# bright ball in the middle; black border above it; the editor below.
ballShown() { [ "$(brightness "$1" $((rx + 384)) $((ry + 300)))" -gt 500 ]; }
shotUntil start ballShown start || fail "no bright ball in the middle of the slice"
[ "$(brightness start $((rx + 384)) $((ry + 300)))" -gt 500 ] || fail "no bright ball in the middle of the slice"
[ "$(brightness start $((rx + 384)) $((ry + 160)))" -gt 60 ] || fail "the slice quad does not reach row 160"
[ "$(brightness start $((rx + 384)) $((ry + 120)))" -eq 0 ] || fail "the border above the slice is not black"
[ "$(brightness start $((rx + 700)) $((ry + 745)))" -gt 600 ] || fail "no colour bar under the gradient plot"
isSelected start $((cx + 21)) $((cy + 204)) || fail "\"Slice X\" not shown selected at start-up (layout moved?)"

# An idle viewer sleeps: over two seconds it uses well under one second of
# processor time (a spinning idle loop would use all of it).
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
t0=$(ticks)
sleep 2
t1=$(ticks)
hz=$(getconf CLK_TCK)
echo "idle: $((t1 - t0)) ticks of $((2 * hz))"
[ $((t1 - t0)) -lt "$hz" ] || fail "the idle viewer used $((t1 - t0)) ticks of processor time in 2 s"

# A double click on empty space of the intensity plot adds a control point
# there: its marker appears at the click.
before=$(pixel start $((rx + 190)) $((ry + 600)))
xdotool mousemove $((rx + 190)) $((ry + 600))
sleep 0.5
xdotool click --repeat 2 --delay 60 1
pointDrawn() { [ "$(pixel edited $((rx + 190)) $((ry + 600)))" != "$before" ]; }
shotUntil edited pointDrawn || fail "double click in the intensity plot drew no new point ($before)"
after=$(pixel edited $((rx + 190)) $((ry + 600)))
echo "new point: $before -> $after"

# Data-set switch through the "Volume File" radio group: the cube fills a
# square quad, so row 30 is inside the slice now.
click $((cx + 21)) $((cy + 76))
waitFor 100 grep -q -F -- "- Loading file 'dat/lobster.dat'" "$work/out.txt" || fail "switching to lobster loaded nothing"
shotUntil switched isSelected switched $((cx + 21)) $((cy + 76)) || fail "\"lobster\" not shown selected"
cubeDrawn() { [ "$(brightness switched $((rx + 384)) $((ry + 30)))" -gt 60 ]; }
shotUntil switched cubeDrawn || fail "the square slice of the cube is not drawn"
[ "$(brightness switched $((rx + 384)) $((ry + 30)))" -gt 60 ] || fail "the square slice of the cube is not drawn"

# A volume mode and "Render Volume": the ray caster runs once and reports its time.
click $((cx + 21)) $((cy + 284))
sleep 0.5
# (under the Camera rollout's "View" list)
click $((cx + 60)) $((cy + 780))
waitFor 1800 grep -q "Render Time:" "$work/out.txt" || fail "no \"Render Time:\" after \"Render Volume\""
castShown() { [ "$(brightness rendered $((rx + 384)) $((ry + 300)))" -gt 100 ]; }
shotUntil rendered castShown || fail "the ray-cast image is black in the middle"
isSelected rendered $((cx + 21)) $((cy + 284)) || fail "\"Volume (MIP)\" not shown selected"
[ "$(brightness rendered $((rx + 384)) $((ry + 300)))" -gt 100 ] || fail "the ray-cast image is black in the middle"

kill -0 "$pid" || fail "the viewer ended by itself"
echo "PASS"
