#!/usr/bin/env bash
# Builds the viewer, generates the synthetic sample data sets that are
# missing (never touching a file that is there) and starts the viewer.
set -euo pipefail

# The viewer runs from the project root (it reads dat/ there), so file names
# given relative to the caller's folder (data sets, --save-image) are made
# absolute first. Values of --mode, --settings and GLUT's -display and
# -geometry stay as they are.
callerDir=$PWD
args=()
previous=""
for arg in "$@"; do
  case "$previous" in
    --mode|--settings|-display|-geometry) args+=("$arg") ;;
    *)
      if [ "${arg#-}" = "$arg" ] && [ "${arg#/}" = "$arg" ]; then
        args+=("$callerDir/$arg")
      else
        args+=("$arg")
      fi
      ;;
  esac
  previous=$arg
done

cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Only what the viewer needs. The options are cached in build/release, so
# they are named here explicitly and scripts/test.sh names its own.
cmake --preset release -DLUMORA_BUILD_VIEWER=ON -DLUMORA_BUILD_TOOLS=ON \
  -DLUMORA_BUILD_TESTS=OFF -DLUMORA_BUILD_BENCH=OFF
cmake --build --preset release -j "$(nproc)"

if [ -x build/release/tools/lumora-samples ]; then
  build/release/tools/lumora-samples dat
else
  echo "lumora-samples is not built yet; the viewer starts without sample data." >&2
fi

if [ ! -x build/release/lumora ]; then
  echo "The viewer is not built yet." >&2
  exit 1
fi
exec build/release/lumora "${args[@]+"${args[@]}"}"
