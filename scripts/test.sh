#!/bin/bash
# Builds everything and runs every test: the Linux build (warnings as
# errors), the crash sweeps, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets, the Windows build. A failed test fails the run; only one whose
# sandbox server crashed runs once more (scripts/ctest-once.sh), and the
# output ends with the list of the tests run again.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

source scripts/ctest-once.sh
jobs=$(nproc)
# The kill tests' moments come from this seed: a test run again meets the
# same moments, and the seed printed here runs them again by hand.
export FERROWICK_KILL_SEED=${FERROWICK_KILL_SEED:-$(( (RANDOM << 15) | RANDOM ))}
echo "== The kill tests' seed: FERROWICK_KILL_SEED=$FERROWICK_KILL_SEED"

echo "== Linux build and tests"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON >/dev/null
cmake --build build/linux -j "$jobs"
run_ctest build/linux -j "$jobs"

echo "== Crash sweeps (a test build that stops the program or its server at each step)"
bash scripts/crash-sweep.sh

echo "== Sanitizer build and tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DFERROWICK_WERROR=ON -DFERROWICK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
# A sanitizer's report ends the process with a code of its own, never one of
# the program's (0, 1, 2): a test that expects the program to fail cannot
# pass on a report. The tests' own processes and the programs they start
# inherit these settings.
ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87 \
  run_ctest build/asan -j "$jobs"

echo "== Fuzzing the readers of outside input (clang, libFuzzer, a minute in all)"
fuzz_summary=$(mktemp /tmp/fw-fuzz-summary-XXXXXX)
bash scripts/fuzz.sh | tee "$fuzz_summary"

bash scripts/test-windows.sh

# The end of the output: the fuzzing's summary again, then (printed on
# exit) the tests run again.
echo "== Fuzzing summary"
grep -E '^(fuzz |fuzzing:)' "$fuzz_summary"
rm -f "$fuzz_summary"
