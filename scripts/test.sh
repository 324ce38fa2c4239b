#!/usr/bin/env bash
# Builds everything and runs every test: the release build with the GL tests
# under Xvfb, then the core under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset sanitize -DLUMORA_BUILD_VIEWER=OFF
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"
