#!/bin/bash
# Benchmark: Ferrowick, its floor and a dump and reload on copies of one
# bloated sandbox. Never part of the tests or CI; it asserts nothing about
# speed, only that every run gives back every table's data.
#
# Usage: bash bench/run.sh small|large|many [TABLES] [MIB] [ROUNDS]
#   small  56 tables, 197 MiB of rows      large  128 tables, 1024 MiB
#   many   20,008 small tables, 160 MiB    ROUNDS (default 2) runs of each
#
# The sandbox of a profile and size is built once under bench/work/ (or
# FERROWICK_BENCH) and reused; FERROWICK_BUILD names the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v python3 >/dev/null && [ -x /usr/bin/time ] || {
  apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y python3 time >/dev/null
}
bash scripts/install-deps.sh

build=${FERROWICK_BUILD:-$(pwd)/build/linux}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON >/dev/null
fi
cmake --build "$build" --target ferrowick -j 2 >/dev/null
FERROWICK_BUILD=$build exec python3 bench/bench.py "$@"
