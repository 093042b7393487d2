#!/usr/bin/env bash
# Builds the engine library, the stand-in host and their tests a second time
# with AddressSanitizer and UndefinedBehaviorSanitizer (into build-asan, or
# $ZV_ASAN_BUILD_DIR) and runs those tests; the first report fails the run.
# Only the engine library's export tests and the host's tests are built here:
# the static libraries the engine reaches are compiled as parts of the engine
# library, while their own tests, the frame library (no export reaches it), the
# benchmarks and the editor program are left out to keep this tree quick.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZV_ASAN_BUILD_DIR:-$root/build-asan}"

# The options hold for the test programs run while building (test discovery)
# as well as for the tests themselves.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export OMP_WAIT_POLICY=passive

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZV_SANITIZE=ON -DZV_BUILD_BENCH=OFF \
  -DZV_BUILD_EDITOR_PROGRAM=OFF "-DZV_TEST_FOLDERS=kpdll;host"
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
