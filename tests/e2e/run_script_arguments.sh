#!/usr/bin/env bash
# scripts/run.sh hands the viewer its options as given, only the file names
# (data sets, --save-image) made absolute against the caller's folder: a
# preset's or a view's name, a window, a size stay values.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
LUMORA_RUN_PRINT_ARGUMENTS=1 bash "$script" scan.nii --preset "MRI head" --view left --mode mip \
  --window -200,1500 --threads 2 --size 2048 --settings 3 --save-image out.png /abs/ct --live \
  --save-image=other.png -geometry 800x800+0+0 >got.txt
cat >want.txt <<WANT
$work/scan.nii
--preset
MRI head
--view
left
--mode
mip
--window
-200,1500
--threads
2
--size
2048
--settings
3
--save-image
$work/out.png
/abs/ct
--live
--save-image=$work/other.png
-geometry
800x800+0+0
WANT
diff want.txt got.txt || { echo "FAIL: run.sh changed the arguments"; exit 1; }
echo PASS
