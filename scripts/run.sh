#!/usr/bin/env bash
# Builds the viewer, generates the synthetic sample data sets that are
# missing (never touching a file that is there) and starts the viewer.
set -euo pipefail

# The viewer runs from the project root (it reads dat/ there), so file names
# given relative to the caller's folder (data sets, --save-image FILE) are
# made absolute first. Every other option and its value goes through
# untouched: the options below take a value that is not a file name, and an
# option of another form (--name=value, an unknown one) is the viewer's to
# judge.
callerDir=$PWD
absolute() { if [ "${1#/}" = "$1" ]; then echo "$callerDir/$1"; else echo "$1"; fi; }
args=()
previous=""
for arg in "$@"; do
  case "$previous" in
    --mode|--settings|--window|--preset|--view|--threads|--size|-display|-geometry) args+=("$arg") ;;
    --save-image) args+=("$(absolute "$arg")") ;;
    *)
      case "$arg" in
        --save-image=*) args+=("--save-image=$(absolute "${arg#--save-image=}")") ;;
        -*) args+=("$arg") ;;
        *) args+=("$(absolute "$arg")") ;;
      esac
      ;;
  esac
  previous=$arg
done
# Tests read the arguments the viewer would get, one a line, without a build.
if [ -n "${LUMORA_RUN_PRINT_ARGUMENTS:-}" ]; then
  printf '%s\n' "${args[@]+"${args[@]}"}"
  exit 0
fi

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
