#!/usr/bin/env bash
# End-to-end test of the live view: the real viewer on a small generated data
# set, driven with xdotool on a private Xvfb server.
#  - Started with --live in accumulate mode the image appears without a click.
#  - A left drag in the upper half of the render window changes the image
#    while the mouse moves (a cast image, no wire-frame preview) and the
#    view is cast in full after the release.
#  - With "Preview" off a double click in the editor's area adds no point.
#  - Without "Live", a click on a control during a long render (step size
#    0.01) takes effect within a second, and Esc stops a render.
#
# Usage: run_live_e2e.sh <lumora executable> <lumora_e2e_volume helper>
#
# Control positions are relative to the control window's top-left corner
# (seven data sets, "Transfer Function" and "Camera" open as at start-up).
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "--- console:" >&2
  tr '\r' '\n' <"$work/out.txt" | grep -v "Refinement" >&2 || true
  echo "--- errors:" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

shot() { import -window root "$work/$1.png"; }
# Screenshots until two in a row are the same, kept as $1: the window has
# drawn what it was asked to, however long that took.
shotSettled() {
  local i
  shot "$1"
  for ((i = 0; i < 300; i++)); do
    sleep 0.1
    shot "$1.next"
    if [ "$(compare -metric AE "$work/$1.png" "$work/$1.next.png" null: 2>&1 | cut -d' ' -f1 || true)" = 0 ]; then
      return 0
    fi
    mv "$work/$1.next.png" "$work/$1.png"
  done
  return 1
}
# Screenshots until the render window's upper part differs from $2 by more
# than 500 pixels, kept as $1 (the drag's images come as fast as the
# machine casts them).
shotChangedFrom() {
  local i
  for ((i = 0; i < 300; i++)); do
    shot "$1"
    [ "$(changed "$2" "$1")" -gt 500 ] && return 0
    sleep 0.1
  done
  return 1
}
renders() { grep -a -c "Render Time:" "$work/out.txt" || true; }
# Pixels that differ between two screenshots inside the render window's
# upper part (the image above the editor).
changed() {
  compare -metric AE -crop 768x480+"$rx"+"$ry" "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1 || true
}
# Pixels of the preview's yellow light line (red and green high, blue low)
# in the render window's upper part.
yellowPixels() {
  convert "$work/$1.png" -crop 768x480+"$rx"+"$ry" -fx "(r > 0.7 && g > 0.7 && b < 0.3) ? 1 : 0" \
    -format "%[fx:int(mean * w * h + 0.5)]" info:
}

startXvfb

cd "$work"
mkdir -p dat
"$makeVolume" dat/skewed_head.dat 40 36 32

"$lumora" --live --mode accumulate >out.txt 2>err.txt &
pid=$!
waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "the control window did not open"
waitFor 600 xdotool search --name '^Lumora$' >/dev/null || fail "the render window did not open"
read -r rx ry < <(windowOrigin Lumora)
read -r cx cy < <(windowOrigin "Lumora Controls")

# The image appears without a click: a full frame, the ball bright in the middle.
waitFor 600 sh -c '[ "$(grep -a -c "Render Time:" out.txt)" -ge 1 ]' || fail "--live showed no image without a click"
shotSettled before || fail "the image did not settle after the first frame"
read -r r g b <<<"$(pixel before $((rx + 384)) $((ry + 380)))"
[ $((r + g + b)) -gt 60 ] || fail "the image is dark in the middle ($r $g $b)"
[ "$(yellowPixels before)" -eq 0 ] || fail "a wire-frame preview is shown with Live on"

# A left drag across the upper half: screenshots while the mouse moves.
xdotool mousemove $((rx + 300)) $((ry + 200))
sleep 0.2
xdotool mousedown 1
for i in $(seq 1 12); do
  xdotool mousemove $((rx + 300 + 8 * i)) $((ry + 200 + 2 * i))
  sleep 0.04
done
shotChangedFrom during1 before || fail "the image did not change during the drag"
for i in $(seq 13 24); do
  xdotool mousemove $((rx + 300 + 8 * i)) $((ry + 200 + 2 * i))
  sleep 0.04
done
shotChangedFrom during2 during1 || fail "the image did not follow the drag"
# Held still for the screenshots, the view may have rested and been cast
# in full already (a pause rests, button held or not); one more move, so
# the full frame counted below is that of the view after it.
rendersBeforeRelease=$(renders)
xdotool mousemove $((rx + 300 + 8 * 25)) $((ry + 200 + 2 * 25))
xdotool mouseup 1
d1=$(changed before during1)
d2=$(changed during1 during2)
echo "pixels changed during the drag: $d1, then $d2"
[ "$d1" -gt 500 ] || fail "the image did not change during the drag ($d1 pixels)"
[ "$d2" -gt 500 ] || fail "the image did not follow the drag ($d2 pixels)"
[ "$(yellowPixels during1)" -eq 0 ] && [ "$(yellowPixels during2)" -eq 0 ] ||
  fail "the drag showed the wire-frame preview instead of an image"
# After the release the view is cast in full, once, and stays.
waitFor 600 sh -c "[ \"\$(grep -a -c 'Render Time:' out.txt)\" -gt $rendersBeforeRelease ]" ||
  fail "no full image after the release"
shotSettled settled1 || fail "the image still changes after the full frame"
sleep 0.5
shot settled2
[ "$(changed settled1 settled2)" -eq 0 ] || fail "the image still changes after the full frame"
[ "$(changed before settled2)" -gt 500 ] || fail "the settled image is the one from before the drag"
[ "$(changed during2 settled2)" -gt 0 ] || fail "the settled image is the coarse one"

# "Preview" off: the editor is gone, a double click where its intensity plot
# was adds no point (the editor looks the same when it comes back).
xdotool mousemove $((cx + 31)) $((cy + 461))
sleep 0.2
editorDark() {
  shot "$1"
  read -r r g b <<<"$(pixel "$1" $((rx + 200)) $((ry + 767 - 150)))"
  [ $((r + g + b)) -lt 30 ]
}
xdotool click 1
waitFor 300 editorDark previewOff || fail "the editor is still shown with Preview off"
# Back on first, for the picture of the editor before the double click.
xdotool click 1
editorDiffers() {
  shot "$1"
  [ "$(compare -metric AE -crop 768x300+"$rx"+$((ry + 468)) "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1 || true)" != 0 ]
}
waitFor 300 editorDiffers editorBefore previewOff || fail "the editor did not come back with Preview on"
shotSettled editorBefore || fail "the editor did not settle"
xdotool click 1
waitFor 300 editorDark previewOff2 || fail "the editor is still shown with Preview off (second time)"
xdotool mousemove $((rx + 150)) $((ry + 640))
sleep 0.2
xdotool click --repeat 2 --delay 80 1
sleep 0.5
xdotool mousemove $((cx + 31)) $((cy + 461))
sleep 0.2
xdotool click 1
waitFor 300 editorDiffers editorAfter previewOff2 || fail "the editor did not come back after the double click"
shotSettled editorAfter || fail "the editor did not settle after the double click"
editorChange=$(compare -metric AE -crop 768x300+"$rx"+$((ry + 468)) editorBefore.png editorAfter.png null: 2>&1 | cut -d' ' -f1 || true)
[ "$editorChange" -eq 0 ] || fail "a double click with Preview off changed the editor ($editorChange pixels)"
kill "$pid"
wait "$pid" 2>/dev/null || true

# With --live a preset named on the command line is cast without a press:
# no "press Render Volume" hint.
"$lumora" --live --preset "MRI head" >out.txt 2>err.txt &
pid=$!
waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "the control window did not open (preset run)"
waitFor 600 sh -c '[ "$(grep -a -c "Render Time:" out.txt)" -ge 1 ]' || fail "--live --preset showed no image without a click"
grep -a -q -F -- '- Preset "MRI head"' out.txt || fail "the preset is not on the console"
! grep -a -q -F -- 'press "Render Volume"' out.txt || fail "--live --preset tells the user to press Render Volume"
# The preset's frame is cast in several passes ("Smooth surfaces"): its
# progress line counts across all of them, so 100% comes once, at its end
# (each pass's end said it before).
awk '/Render Time:/ { exit } { print }' out.txt >firstFrame.txt
hundreds=$(grep -a -o -E '\(100%, Row|100% \(Row' firstFrame.txt | wc -l)
[ "$hundreds" -eq 1 ] || fail "the preset's frame said 100% $hundreds times: $(tr '\r' '\n' <firstFrame.txt | grep -a 'Row:' | tr '\n' '|')"
kill "$pid"
wait "$pid" 2>/dev/null || true

# Without Live: a long render (step size 0.01 from settings entry 1) keeps
# the window answering. The frame gate holds every frame at its end while
# the file "gate" exists, so the render is still running when the clicks
# come, on any machine; removing the file lets frames end.
printf 'StepSize;0.01\nEnableProgressRefine;0\n' >dat/skewed_head.dat.01.options
touch gate
LUMORA_TEST_FRAME_GATE="$work/gate" "$lumora" --mode accumulate --settings 1 >out.txt 2>err.txt &
pid=$!
waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "the control window did not open (second run)"
waitFor 600 xdotool search --name '^Lumora$' >/dev/null || fail "the render window did not open (second run)"
sleep 1
read -r rx ry < <(windowOrigin Lumora)
read -r cx cy < <(windowOrigin "Lumora Controls")
xdotool mousemove $((rx + 384)) $((ry + 100))
sleep 0.2
xdotool key r
waitFor 600 grep -a -q "(Row: " out.txt || fail "r started no render"
# "Save Image" answers at once (it refuses: the image is still being cast);
# the time is taken from its message on the console (the file's change
# time); screenshots are too slow to time.
xdotool mousemove $((cx + 50)) $((cy + 800))
sleep 0.3
clickTime=$(date +%s.%N)
xdotool click 1
waitFor 50 grep -a -q "Save Image: the image is still being cast" err.txt || fail "a click on \"Save Image\" during a render did not say the image is still being cast"
# When the viewer wrote its answer, not when this script saw it.
answered=$(stat -c %.9Y err.txt)
delay=$(awk -v a="$clickTime" -v b="$answered" 'BEGIN { printf "%.2f", b - a }')
echo "the click took effect after $delay s"
awk -v d="$delay" 'BEGIN { exit !(d < 1.0) }' || fail "the click took $delay s to take effect"
tr '\r' '\n' <out.txt | grep -a -q "(Row: " || fail "the render did not run"
# "Volume (MIP)" in the "Render" group: selected while the frame runs.
xdotool mousemove $((cx + 22)) $((cy + 284))
sleep 0.2
xdotool click 1
mipSelected() { shot mip; isSelected mip $((cx + 22)) $((cy + 284)); }
waitFor 300 mipSelected || fail "a click on \"Volume (MIP)\" during a render did not take effect"
# The frame was made stale by the mode switch and stopped: it ends without
# a render time, although the gate would have held it to its end.
[ "$(renders)" -eq 0 ] || fail "the stale frame ran to its end"

# Esc stops a render that is running (held by the gate until then).
xdotool mousemove $((rx + 384)) $((ry + 100))
sleep 0.2
xdotool key r
waitFor 600 sh -c 'tr "\r" "\n" <out.txt | grep -a -c "(Row: " | awk "{ exit !(\$1 >= 2) }"' || fail "r started no second render"
xdotool key Escape
waitFor 100 grep -a -q "Render cancelled" out.txt || fail "Esc did not stop the render"
[ "$(renders)" -eq 0 ] || fail "a render ended with a time after Esc"

# With the gate open a render ends with its time.
rm -f gate
xdotool mousemove $((rx + 384)) $((ry + 100))
sleep 0.2
xdotool key r
waitFor 1200 sh -c '[ "$(grep -a -c "Render Time:" out.txt)" -ge 1 ]' || fail "a render with the gate open did not end"
grep -v -q "Save Image: the image is still being cast" err.txt && fail "unexpected error output"
kill -0 "$pid" || fail "the viewer ended"
echo "PASS"
