#!/bin/bash
# Builds everything and runs every test: the Linux build (warnings as
# errors), the crash sweeps, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
# A failed test runs once more before the run fails: the sandboxes'
# MariaDB server was seen crashing under a test now and then (its log shows
# "got signal" and the query); a fault of the program fails both times, and
# the first failure stays in the output with the server's report.
retry="--repeat until-pass:2"

echo "== Linux build and tests"
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON >/dev/null
cmake --build build/linux -j "$jobs"
ctest --test-dir build/linux --output-on-failure -j "$jobs" $retry

echo "== Crash sweeps (a test build that stops the program or its server at each step)"
bash scripts/crash-sweep.sh

echo "== Sanitizer build and tests"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DFERROWICK_WERROR=ON -DFERROWICK_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" $retry
bash scripts/test-windows.sh
