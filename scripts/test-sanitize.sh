#!/usr/bin/env bash
# Builds the whole tree a second time with AddressSanitizer and
# UndefinedBehaviorSanitizer (into build-asan, or $ZV_ASAN_BUILD_DIR) and runs
# every test folder there: the libraries' own tests, the engine's exports,
# the stand-in host, the editor's unit tests and its end-to-end tests. The
# first report fails the run. ctest starts every test in a process of its
# own, so a heap error that only shows over a whole program is caught here
# and nowhere else. Only the benchmarks are left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZV_ASAN_BUILD_DIR:-$root/build-asan}"

# The options hold for the test programs run while listing tests as well as
# for the tests themselves.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=0:suppressions=$root/scripts/asan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export OMP_WAIT_POLICY=passive

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DZV_SANITIZE=ON -DZV_BUILD_BENCH=OFF \
  -DZV_TEST_FOLDERS=
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
