#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $ZV_BUILD_DIR) with all cores.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZV_BUILD_DIR:-$root/build}"
# A new tree is generated for Ninja, which keeps every core busy across targets
# (make walks them one directory at a time); an existing tree keeps its own.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --parallel "$(nproc)"
