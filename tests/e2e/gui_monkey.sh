#!/usr/bin/env bash
# Random input for the real viewer: clicks and drags anywhere in both
# windows, the wheel, the render window's keys, data-set switches and saves,
# for a given time, then a clean close. Fails when the viewer dies, stops
# answering, or prints a sanitizer report. Meant for a sanitizer build and
# long runs by hand; not part of the test run.
#
# Usage: tests/e2e/gui_monkey.sh LUMORA SECONDS SEED [FILE ...]
#   e.g. cmake --preset sanitize -DLUMORA_BUILD_VIEWER=ON && cmake --build --preset sanitize --target lumora
#        bash tests/e2e/gui_monkey.sh build/sanitize/lumora 1800 7 scan.nii.gz dicom-folder/
# Run from the project root (the viewer reads dat/). Every action is logged
# with its number, so a failure can be replayed with the same seed.
set -euo pipefail

lumora=$(readlink -f "$1")
seconds=$2
RANDOM=$3
shift 3
work=$(mktemp -d)
pid=""
xvfbPid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null || true
  echo "log and screenshots: $work"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset 5>"$work/display" 2>"$work/xvfb.log" &
xvfbPid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The viewer runs in the private folder (saved pictures land there) and
# reads the data sets through a link to the project's dat/.
ln -s "$PWD/dat" "$work/dat"
files=()
for file in "$@"; do files+=("$(readlink -f "$file")"); done
(cd "$work" && exec "$lumora" "${files[@]}") >"$work/out.log" 2>"$work/err.log" &
pid=$!

for _ in $(seq 600); do
  xdotool search --name '^Lumora Controls$' >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/err.log"; echo "FAIL: the viewer ended at start-up"; exit 1; }
  sleep 0.1
done
sleep 1
origin() { xdotool getwindowgeometry --shell "$(xdotool search --name "^$1\$" | head -1)" | awk -F= '/^X=/{x=$2}/^Y=/{y=$2}END{print x, y}'; }
read -r rx ry < <(origin Lumora)
read -r cx cy < <(origin 'Lumora Controls')

keys=(r Return 1 2 3 4 5 6 c s h Escape a p l t u i)
end=$((SECONDS + seconds))
n=0
reportFound() { grep -qE 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' "$work/err.log"; }
while [ $SECONDS -lt $end ]; do
  n=$((n + 1))
  kind=$((RANDOM % 10))
  case $kind in
    0|1|2)  # a click in the control window (its upper part holds the most controls)
      x=$((cx + RANDOM % 290)); y=$((cy + RANDOM % 900))
      echo "$n click controls $x $y" >>"$work/actions.log"
      xdotool mousemove $x $y click 1 ;;
    3|4)    # a drag in the render window, either button
      b=$((1 + 2 * (RANDOM % 2)))
      x=$((rx + RANDOM % 768)); y=$((ry + RANDOM % 768))
      echo "$n drag $b from $x $y" >>"$work/actions.log"
      xdotool mousemove $x $y mousedown $b
      for _ in 1 2 3 4 5; do xdotool mousemove_relative -- $((RANDOM % 41 - 20)) $((RANDOM % 41 - 20)); sleep 0.02; done
      xdotool mouseup $b ;;
    5)      # the wheel
      w=$((4 + RANDOM % 2))
      echo "$n wheel $w" >>"$work/actions.log"
      xdotool mousemove $((rx + 100 + RANDOM % 568)) $((ry + 50 + RANDOM % 300)) click $w ;;
    6|7)    # a key in the render window
      k=${keys[$((RANDOM % ${#keys[@]}))]}
      echo "$n key $k" >>"$work/actions.log"
      xdotool mousemove $((rx + 384)) $((ry + 200)) key "$k" ;;
    8)      # a double click in the editor's area
      x=$((rx + RANDOM % 768)); y=$((ry + 450 + RANDOM % 318))
      echo "$n double click $x $y" >>"$work/actions.log"
      xdotool mousemove $x $y click --repeat 2 --delay 80 1 ;;
    9)      # a pause, so frames and loads finish now and then
      echo "$n pause" >>"$work/actions.log"
      sleep 1 ;;
  esac
  # A colour dialog may have opened: close it with Escape so input goes on.
  if xdotool search --name '^Colour' >/dev/null 2>&1 || xdotool search --name '^Color' >/dev/null 2>&1; then
    xdotool key Escape || true
  fi
  sleep 0.05
  if ! kill -0 "$pid" 2>/dev/null; then
    tail -40 "$work/err.log"; echo "FAIL: the viewer ended after action $n (seed replay: see $work/actions.log)"; exit 1
  fi
  if reportFound; then
    tail -60 "$work/err.log"; echo "FAIL: sanitizer report after action $n"; exit 1
  fi
  if [ $((n % 200)) -eq 0 ]; then
    import -window root "$work/shot-$n.png" 2>/dev/null || true
  fi
done
echo "$n actions in $seconds s; closing"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
if reportFound; then tail -60 "$work/err.log"; echo "FAIL: sanitizer report"; exit 1; fi
echo "PASS: $n actions, no crash, no sanitizer report"
