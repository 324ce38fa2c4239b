#!/usr/bin/env bash
# End-to-end test of the viewer on a scanner-like DICOM series: the synthetic
# head CT of lumora-dicom-series (padded with -3024 HU outside its circular
# field of view) opened by its folder with --preset "CT bone" --view anterior
# --save-image gives a picture whose bone is where the skull is: as wide as
# the skull (not the skin, not the head rest), its crown where the skull's
# top is, centred, head up, in bone colours. The field of view's own outline
# (a MIP, where every voxel but the padding counts) gives the picture's scale.
# The same series windowed by its own minimum and maximum (--window auto) is
# the picture the CT window exists to prevent, and the checks must tell.
#
# Usage: run_dicom_e2e.sh <lumora executable> <lumora-dicom-series executable>
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
seriesTool=$makeVolume

fail() {
  echo "FAIL: $*" >&2
  echo "--- console:" >&2
  grep -a -v "Refinement\|finished" "$work/out.txt" >&2 || true
  echo "--- errors:" >&2
  cat "$work/err.txt" >&2 || true
  exit 1
}

# One line per row of the picture's alpha: "row first last count" of the
# pixels more than half opaque (first = last = -1 on an empty row).
opaqueRows() {
  convert "$1" -alpha extract -compress none pgm:- | awk '
    NR == 2 { width = $1 }
    NR > 3 { for (i = 1; i <= NF; i++) { v[n % width] = $i; n++; if (n % width == 0) row() } }
    function row(   x, first, last, count) {
      first = -1; last = -1; count = 0
      for (x = 0; x < width; x++) if (v[x] > 128) { if (first < 0) first = x; last = x; count++ }
      print n / width - 1, first, last, count
    }'
}

startXvfb
cd "$work"
# 1.6 mm pixels, slices 3 mm apart: quick, and the same head as the default.
"$seriesTool" --size 128 --slices 64 series >out.txt 2>err.txt || fail "lumora-dicom-series failed"

timeout 300 "$lumora" series --preset "MIP grey ramp" --view anterior --save-image mip.png >out.txt 2>err.txt ||
  fail "the MIP of the series was not saved"
grep -q -a -F -- "- Window -1024 .. 3071 HU (CT) mapped to 0 .. 4095: the series' Modality is CT" out.txt ||
  fail "the series did not get the CT window"
# The MIP preset of a CT starts above air: air and the padding outside the
# field of view take no opacity, so no opaque pixel is black (with air
# opaque, the field of view's cylinder is an opaque black band round the
# head; the ramp's first visible value is grey 26).
blackOpaque=$(convert mip.png -depth 8 txt:- |
  awk -F'[(),]+' 'NR > 1 && $6 + 0 == 255 && $3 + 0 < 16 && $4 + 0 < 16 && $5 + 0 < 16 { n++ } END { print n + 0 }')
[ "$blackOpaque" -eq 0 ] || fail "the MIP has $blackOpaque opaque black pixels: air has an opacity"

# Where the skull is in the head, measured on the skull itself (a preset
# frames the scan, so the picture's scale is the skull's): its outer table
# is 118 mm wide at its widest, and its crown 60 mm above that row. The
# drawn part fills about 85 % of the picture's side, centred.
checkSkull() {
  local picture=$1
  opaqueRows "$picture" >rows.txt
  read -r top bottom < <(awk '$2 >= 0 { if (top == "") top = $1; bottom = $1 } END { print top, bottom }' rows.txt)
  [ -n "$top" ] || { echo "nothing opaque"; return 1; }
  read -r lowColumn highColumn < <(awk '$2 >= 0 { if (lo == "" || $2 < lo) lo = $2; if ($3 > hi) hi = $3 } END { print lo, hi }' rows.txt)
  local middleRow=$(((top + bottom) / 2)) centreColumn=$(((lowColumn + highColumn) / 2))
  read -r widestRow widest < <(awk '$2 >= 0 && $3 - $2 + 1 > best { best = $3 - $2 + 1; row = $1 } END { print row, best }' rows.txt)
  read -r crown < <(awk -v c="$centreColumn" '$2 >= 0 && $2 <= c && $3 >= c { print $1; exit }' rows.txt)
  read -r left right < <(awk -v r="$widestRow" '$1 == r { print $2, $3 }' rows.txt)
  echo "$picture: rows $top .. $bottom, columns $lowColumn .. $highColumn; widest opaque row $widestRow ($widest pixels, columns $left .. $right), crown row ${crown:-none}"
  [ -n "$crown" ] || { echo "nothing opaque on the middle column"; return 1; }
  local side=$((bottom - top + 1))
  [ $((highColumn - lowColumn + 1)) -gt "$side" ] && side=$((highColumn - lowColumn + 1))
  awk -v s="$side" 'BEGIN { printf "  drawn part %.2f of the side\n", s / 768; exit !(s / 768 > 0.8 && s / 768 < 0.9) }' ||
    { echo "the scan is not framed"; return 1; }
  awk -v c="$crown" -v r="$widestRow" -v w="$widest" 'BEGIN { mm = (r - c) * 118 / w; printf "  crown %.0f mm above the widest row\n", mm; exit !(mm > 50 && mm < 70) }' ||
    { echo "the topmost bone is not at the crown"; return 1; }
  # Head up: the skull's widest part lies above the middle, the jaw below.
  [ "$widestRow" -lt "$middleRow" ] || { echo "the widest part is below the middle (head down?)"; return 1; }
  [ $(((left + right) / 2 - centreColumn)) -ge -4 ] && [ $(((left + right) / 2 - centreColumn)) -le 4 ] ||
    { echo "the skull is not centred"; return 1; }
  [ $((centreColumn - 384)) -ge -8 ] && [ $((centreColumn - 384)) -le 8 ] || { echo "the scan is not in the middle"; return 1; }
  # Bone colours: over black the skull's middle is tan, red above green
  # above blue, and lit (the preset's key light comes from the upper left,
  # so the thin brow's middle gets part of it: red about 51).
  read -r red green blue < <(convert "$picture" -background black -flatten \
    -crop 20x20+$((centreColumn - 10))+$(((crown + widestRow) / 2)) +repage -resize 1x1\! \
    -format "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]" info:)
  echo "  skull colour over black: $red $green $blue"
  [ "$red" -gt 40 ] && [ "$red" -gt "$green" ] && [ "$green" -gt "$blue" ] ||
    { echo "the skull is not bone-coloured"; return 1; }
}

timeout 300 "$lumora" series --preset "CT bone" --view anterior --save-image bone.png >out.txt 2>err.txt ||
  fail "--preset \"CT bone\" --view anterior --save-image failed"
grep -q -a -F -- "- Image saved to $work/bone.png" out.txt || fail "the saved path is not on the console"
# The picture is cast without a window: no "press Render Volume" hint.
grep -q -a -F -- '- Preset "CT bone"' out.txt || fail "the preset is not on the console"
! grep -q -a -F -- 'press "Render Volume"' out.txt || fail "a saved picture's run tells the user to press Render Volume"
checkSkull bone.png || fail "the bone of bone.png is not where the skull is"

# The checks tell a wrong window: mapped by its own range, "CT bone" shows
# the skin and the head rest instead.
timeout 300 "$lumora" series --window auto --preset "CT bone" --view anterior --save-image auto.png >out.txt 2>err.txt ||
  fail "--window auto failed"
! checkSkull auto.png >check.txt || fail "the skull checks pass on the picture of a wrong window"
cat check.txt
echo "PASS"
