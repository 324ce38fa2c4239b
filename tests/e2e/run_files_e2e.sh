#!/usr/bin/env bash
# End-to-end test of the viewer with the user's own files: a generated NIfTI
# named on the command line is ray-cast and saved as a PNG without a click
# (--save-image, --mode, --settings), one too large for memory converted once
# into the cache folder and reused, bad arguments and unreadable files are
# refused with a message and the right exit status, and an interactive run
# with a missing file starts on the default data set and answers the render
# window's keys (h, 4, r, Enter, s, c) typed with xdotool.
#
# Usage: run_files_e2e.sh <lumora executable> <lumora_e2e_volume helper>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "--- console:" >&2
  grep -v "Refinement" "$work/out.txt" >&2 || true
  echo "--- errors:" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

# "r g b a" (0..255) of pixel (x, y) of a PNG, read by ImageMagick.
pngPixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)] %[fx:int(255*p{$2,$3}.a+0.5)]" info:
}
# Share of pixels that are not transparent.
opaqueShare() { convert "$1" -alpha extract -format "%[fx:mean]" info:; }

startXvfb

cd "$work"
mkdir -p dat scans
"$makeVolume" dat/skewed_head.dat 24 20 16
"$makeVolume" scans/ball.nii 24 20 10
gzip scans/ball.nii
scan=scans/ball.nii.gz

# Headless figure: the NIfTI is converted in memory, ray-cast in the default
# mode and written as a 768 x 768 RGBA PNG; transparent around the box and
# where the rays meet nothing, the ball in the middle bright and as opaque
# as the rays through it accumulated (the default transfer function leaves
# it partly transparent).
set +e
timeout 300 "$lumora" "$scan" --save-image out.png >out.txt 2>err.txt
rc=$?
set -e
[ "$rc" -eq 0 ] || fail "--save-image exited with $rc"
[ -f out.png ] || fail "no out.png"
[ ! -e out.png.part ] || fail "the temporary file is left"
grep -q -F -- "- Image saved to $work/out.png" out.txt || fail "the saved path is not on the console"
grep -q "Resampled 24 x 20 x 10 voxels" out.txt || fail "the NIfTI was not resampled to cubic voxels"
[ "$(identify -format '%w %h' out.png)" = "768 768" ] || fail "out.png is not 768 x 768"
[ "$(pngPixel out.png 2 2 | cut -d' ' -f4)" = "0" ] || fail "the corner of out.png is not transparent"
read -r r g b a <<<"$(pngPixel out.png 384 384)"
echo "out.png middle: $r $g $b $a"
[ "$a" -gt 100 ] || fail "the middle of out.png is (nearly) transparent ($a)"
# Flattened on black (colour times alpha) the ball is still bright.
[ $(((r + g + b) * a / 255)) -gt 150 ] || fail "the ball is not bright in out.png ($r $g $b $a)"

# A scan too large to read in memory (the memory forced to 28 MB: the load in
# memory needs about 40, the volume with its samples mapped about 19) is
# converted once into the cache folder and opened from there: the console
# says where and that it was made, the next open that it was reused, a
# touched scan makes it again, and every picture is the very bytes of the
# open in memory.
"$makeVolume" scans/large.nii 160 160 80
gzip scans/large.nii
large=(scans/large.nii.gz --cache-mb 8 --size 128)
timeout 300 env XDG_CACHE_HOME="$work/cache" "$lumora" "${large[@]}" --save-image large.png >out.txt 2>err.txt ||
  fail "the large scan did not open in memory"
! grep -q "Cache file" out.txt || fail "the large scan was converted although it fits"
for round in made reused touched; do
  [ "$round" != touched ] || touch -d '2001-01-01' scans/large.nii.gz
  timeout 300 env XDG_CACHE_HOME="$work/cache" LUMORA_TEST_AVAILABLE_MB=28 "$lumora" "${large[@]}" \
    --save-image "large-$round.png" >out.txt 2>err.txt || fail "the large scan did not open ($round)"
  cached=$(find "$work/cache/lumora" -name 'large.nii.gz-*.converted.dat')
  [ -f "$cached" ] || fail "no converted file in the cache folder ($round)"
  case $round in
    made) line="- Cache file $cached made: 'scans/large.nii.gz' is too large to read in memory" ;;
    reused) line="- Cache file $cached reused: converted before from 'scans/large.nii.gz', which is unchanged" ;;
    touched) line="(the one there was not used: the scan changed since it was made)" ;;
  esac
  grep -q -F -- "$line" out.txt || fail "no console line '$line'"
  cmp -s "large-$round.png" large.png || fail "the picture of the converted scan differs from the one in memory ($round)"
done

# Odd targets: an existing file keeps its mode and an unrelated OUT.part
# stays; a link is written through to its target; /dev/stdout streams the
# very same PNG into a pipe, with the console lines on standard error.
printf 'old' >private.png
chmod 600 private.png
printf 'mine' >private.png.part
timeout 300 "$lumora" "$scan" --save-image private.png >out.txt 2>err.txt || fail "--save-image over a file failed"
cmp -s private.png out.png || fail "private.png is not the picture"
[ "$(stat -c %a private.png)" = "600" ] || fail "private.png lost its mode ($(stat -c %a private.png))"
[ "$(cat private.png.part)" = "mine" ] || fail "an unrelated private.png.part was touched"
mkdir -p shots
ln -s shots/real.png link.png
timeout 300 "$lumora" "$scan" --save-image link.png >out.txt 2>err.txt || fail "--save-image through a link failed"
[ -L link.png ] || fail "the link link.png was replaced"
cmp -s shots/real.png out.png || fail "the link's target did not get the picture"
set +e
timeout 300 "$lumora" "$scan" --save-image /dev/stdout 2>err.txt | cat >streamed.png
rc=${PIPESTATUS[0]}
set -e
[ "$rc" -eq 0 ] || fail "--save-image /dev/stdout exited with $rc"
cmp -s streamed.png out.png || fail "the PNG streamed to standard output differs from out.png"
grep -q -F -- "- Image saved to /dev/stdout" err.txt || fail "the saved line is not on standard error"

# MIP of the same scan, and a settings entry saved beside the scan: a camera
# zoomed in by two makes the box cover more of the picture.
timeout 300 "$lumora" --mode mip --save-image mip.png "$scan" >out.txt 2>err.txt || fail "--mode mip failed"
[ "$(pngPixel mip.png 2 2 | cut -d' ' -f4)" = "0" ] || fail "the corner of mip.png is not transparent"
printf 'CamZoom;2\nCamTransX;0\nCamTransY;0\n' >"$scan.03.camera"
timeout 300 "$lumora" "$scan" --settings 3 --save-image zoomed.png >out.txt 2>err.txt || fail "--settings 3 failed"
plain=$(opaqueShare out.png)
zoomed=$(opaqueShare zoomed.png)
echo "opaque share: $plain plain, $zoomed zoomed"
awk -v p="$plain" -v z="$zoomed" 'BEGIN { exit !(z > 2.5 * p) }' || fail "the zoom of settings entry 3 did not apply"

# Refusals: usage errors exit with 2 and the usage; a file that cannot be
# read, or a settings entry without files, exit with 1 and write nothing.
for args in "--mode slice" "--save-image" "--settings 11" "--bogus"; do
  set +e
  # shellcheck disable=SC2086
  timeout 30 "$lumora" $args >out.txt 2>err.txt
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "'$args' exited with $rc, expected 2"
  grep -q "^usage: " err.txt || fail "'$args' printed no usage"
done
set +e
timeout 60 "$lumora" scans/missing.nii.gz --save-image missing.png >out.txt 2>err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a missing scan exited with $rc, expected 1"
[ ! -e missing.png ] || fail "an image was written for a missing scan"
grep -q "scans/missing.nii.gz: cannot open" err.txt || fail "the error does not name the missing scan"
grep -q "missing.png: no image written: the data set 'scans/missing.nii.gz' could not be loaded" err.txt ||
  fail "the refusal does not name the scan"
set +e
timeout 60 "$lumora" "$scan" --settings 4 --save-image none.png >out.txt 2>err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "a settings entry without files exited with $rc, expected 1"
grep -q "settings entry 4" err.txt || fail "no message for the missing settings entry"

# Interactive: the missing scan is reported and the viewer starts on the
# default entry, with both files listed after the seven.
"$lumora" scans/missing.nii.gz "$scan" >out.txt 2>err.txt &
pid=$!
waitFor 1800 xdotool search --name '^Lumora Controls$' >/dev/null || fail "the control window did not open"
waitFor 600 xdotool search --name '^Lumora$' >/dev/null || fail "the render window did not open"
sleep 1.5
read -r rx ry < <(windowOrigin Lumora)
read -r cx cy < <(windowOrigin "Lumora Controls")
grep -q "scans/missing.nii.gz" err.txt || fail "the missing scan is not reported"
grep -q -F -- "- Loading file 'dat/skewed_head.dat'" out.txt || fail "the default data set was not loaded"
# Nine radio buttons 20 pixels apart: "skewed head" (3) is selected.
shotUntil start isSelected start $((cx + 21)) $((cy + 36 + 3 * 20)) || true
isSelected start $((cx + 21)) $((cy + 36 + 3 * 20)) || fail "\"skewed head\" not selected after the missing scan"
! isSelected start $((cx + 21)) $((cy + 36 + 7 * 20)) || fail "the missing scan is shown selected"

# Keys go to the window under the pointer (no window manager).
xdotool mousemove $((rx + 384)) $((ry + 100))
sleep 0.3
xdotool key h
waitFor 50 grep -q "Keys in the render window" out.txt || fail "h printed no key list"
xdotool key 4
# The "Render" group starts two entries lower than with the seven alone.
shotUntil mode isSelected mode $((cx + 21)) $((cy + 204 + 2 * 20 + 3 * 20)) || true
isSelected mode $((cx + 21)) $((cy + 204 + 2 * 20 + 3 * 20)) || fail "4 did not select \"Volume (accumulate)\""
xdotool key r
waitFor 1800 grep -q "Render Time:" out.txt || fail "r did not render"
xdotool key Return
waitFor 1800 sh -c '[ "$(grep -c "Render Time:" out.txt)" -ge 2 ]' || fail "Enter did not render"
xdotool key s
waitFor 100 test -f lumora-0001.png || fail "s saved no lumora-0001.png"
waitFor 50 grep -q -F -- "- Image saved to $work/lumora-0001.png" out.txt || fail "s did not print the path"
xdotool key s
waitFor 100 test -f lumora-0002.png || fail "a second s did not save lumora-0002.png"
xdotool key c
sleep 0.5
# Over the control window the keys are the control window's own.
xdotool mousemove $((cx + 150)) $((cy + 10))
sleep 0.3
xdotool key s h
# Then h over the render window: once its key list is printed, the keys
# before it have been handled too (events are taken in order).
xdotool mousemove $((rx + 384)) $((ry + 100))
sleep 0.3
xdotool key h
waitFor 600 sh -c '[ "$(grep -c "Keys in the render window" out.txt)" -ge 2 ]' || fail "h over the render window printed no key list"
[ ! -e lumora-0003.png ] || fail "s over the control window saved an image"
[ "$(grep -c "Keys in the render window" out.txt)" -eq 2 ] || fail "h over the control window printed the key list"
kill -0 "$pid" || fail "the viewer ended"
[ ! -s err.txt ] || [ "$(grep -v -c "missing.nii.gz\|^+ Error loading file.\|^$" err.txt)" -eq 0 ] ||
  fail "unexpected error output"
echo "PASS"
