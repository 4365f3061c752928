#!/bin/bash
# The crash sweeps: a test build with fault points (build/crash) stops the
# program, or kills its MySQL server, at each step of a cleaning in turn,
# and checks that the next runs complete without losing a row.
#
#   bash scripts/crash-sweep.sh            what CI runs: the program killed at
#                                          every step from the moment the
#                                          services stop, and at every 32nd
#                                          before; the server killed at every
#                                          24th step
#   bash scripts/crash-sweep.sh --full     every step of both sweeps, on the
#                                          larger fixture (hours)
#   bash scripts/crash-sweep.sh --step program|server N[,M-K]
#                                          those steps again (a failed step
#                                          prints its own command line too)
#   bash scripts/crash-sweep.sh --parallel C [--full | --step ...]
#                                          any of the above with the runs'
#                                          parallel_copies set to C (outside
#                                          CI: the copies' steps interleave
#                                          differently in every run)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ctest-once.sh

if [ "${1:-}" = --parallel ]; then
  [[ "${2:-}" =~ ^[0-9]+$ ]] || { echo "usage: crash-sweep.sh --parallel C [...]" >&2; exit 2; }
  export FERROWICK_SWEEP_PARALLEL=$2
  shift 2
fi
mode=${1:-ci}
jobs=2

cmake -S . -B build/crash -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON \
  -DFERROWICK_FAULT_POINTS=ON -DFERROWICK_SWEEP_SHARDS=$jobs >/dev/null
cmake --build build/crash -j "$jobs" --target ferrowick crash_sweep_tests
bash tools/sandbox/sandbox.sh pristine build/crash/tests/sandbox-pristine

# Runs one sweep's shares side by side: $1 program|server, $2 every k-th step
# before the services stop, $3 every m-th from there on; more ctest options
# after them.
sweep() {
  FERROWICK_SWEEP_EVERY_BEFORE=$2 FERROWICK_SWEEP_EVERY_AFTER=$3 \
    run_ctest build/crash -R "^crash_sweep_$1_" -j "$jobs" "${@:4}"
}

case "$mode" in
  ci)
    sweep program 32 1
    sweep server 24 24
    ;;
  --full)
    export FERROWICK_SWEEP_FIXTURE=large
    sweep program 1 1
    sweep server 1 1
    ;;
  --step)
    [ $# -eq 3 ] || { echo "usage: crash-sweep.sh --step program|server N[,M-K]" >&2; exit 2; }
    FERROWICK_PRISTINE=$PWD/build/crash/tests/sandbox-pristine FERROWICK_SWEEP_KIND=$2 \
      FERROWICK_SWEEP_STEPS=$3 build/crash/tests/crash_sweep_tests
    ;;
  *)
    echo "usage: crash-sweep.sh [--parallel C] [--full | --step program|server N[,M-K]]" >&2
    exit 2
    ;;
esac
