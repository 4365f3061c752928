#!/bin/bash
# Fuzzes the readers of what comes from outside the program (tests/fuzz/):
# a clang build with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# each target run for a fixed time from its seeds in tests/fuzz/corpus/<target>/.
# Prints one line per target and exits non-zero when a target found a fault:
# the input that shows it is kept in <build>/findings/ and the target's
# report is printed.
#
#   FERROWICK_FUZZ_SECONDS   fuzzing time of the whole run, shared evenly (60)
#   FERROWICK_FUZZ_BUILD     the build folder (build/fuzz)
#
# A finding runs again with: <build>/tests/fuzz/fuzz_<target> <input file>
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang libclang-rt-dev cmake pkg-config libmariadb-dev libsqlite3-dev

build=${FERROWICK_FUZZ_BUILD:-build/fuzz}
total_seconds=${FERROWICK_FUZZ_SECONDS:-60}
targets=(dbinfo ini_file run_journal table_file_name)
seconds=$((total_seconds / ${#targets[@]}))
if [ "$seconds" -lt 1 ]; then seconds=1; fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFERROWICK_WERROR=ON -DFERROWICK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

# New inputs a run finds go to its own folder, never into the seeds in the
# tree; the readers' files go to a temporary folder of the run's own.
runs="$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs/tmp" "$build/findings"

findings=0
for target in "${targets[@]}"; do
  log="$runs/$target.log"
  mkdir -p "$runs/$target"
  found=0
  TMPDIR="$PWD/$runs/tmp" UBSAN_OPTIONS=print_stacktrace=1 "$build/tests/fuzz/fuzz_$target" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target-" \
    "$runs/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1 || found=1
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  result=ok
  if [ "$found" -ne 0 ]; then
    input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    result="FINDING ${input:-(no input saved: see the report below)}"
  fi
  printf 'fuzz %-16s %3d s %10s runs  %s\n' "$target" "$seconds" "${executed:-?}" "$result"
  if [ "$found" -ne 0 ]; then
    findings=$((findings + 1))
    echo "---- the report of fuzz_$target (last lines of $log)"
    tail -n 60 "$log"
    echo "----"
  fi
done
rm -rf "$runs/tmp"

if [ "$findings" -ne 0 ]; then
  echo "fuzzing: $findings of ${#targets[@]} targets found a fault" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, no finding"
