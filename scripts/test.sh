#!/usr/bin/env bash
# Builds everything and runs every test: the release build with the GL tests
# under Xvfb, then the core under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)

# The build options are cached: scripts/run.sh turns the tests off in the
# same build folder, so every option is named here. A run that finds no test
# is a failure, never a green result.
cmake --preset release -DLUMORA_BUILD_VIEWER=ON -DLUMORA_BUILD_TOOLS=ON \
  -DLUMORA_BUILD_TESTS=ON -DLUMORA_BUILD_BENCH=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs" --no-tests=error

cmake --preset sanitize -DLUMORA_BUILD_VIEWER=OFF -DLUMORA_BUILD_TOOLS=ON \
  -DLUMORA_BUILD_TESTS=ON -DLUMORA_BUILD_BENCH=OFF
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" --no-tests=error
