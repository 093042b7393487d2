#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${ZV_BUILD_DIR:-$root/build}"
cd "$build"
# ctest runs several test programs at once, each with a full OpenMP team: idle
# workers sleep instead of spinning, so the programs do not starve each other.
export OMP_WAIT_POLICY=passive
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
# Then the engine library, the stand-in host and their tests once more with
# the address and undefined-behaviour checkers (their own tree, build-asan).
"$root/scripts/test-sanitize.sh"
