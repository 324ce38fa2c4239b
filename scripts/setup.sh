#!/usr/bin/env bash
# Installs the Debian 12 packages Lumora needs to build, run and test.
# As root it installs what is missing; otherwise it prints the command and stops.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  freeglut3-dev libglew-dev libdevil-dev libglu1-mesa-dev libgl1-mesa-dri
  libimgui-dev libgtest-dev libbenchmark-dev libnifti2-dev libgdcm-dev libteem-dev zlib1g-dev libbz2-dev libhwy-dev
  xvfb xauth x11-utils xdotool imagemagick mricron-data
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "- Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
