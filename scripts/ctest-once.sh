# shellcheck shell=bash
# Runs CTest so that no fault hides behind a second try. Sourced by
# scripts/test.sh and scripts/crash-sweep.sh.
#
#   run_ctest <build folder> [ctest options...]
#
# runs the tests once. A failed test runs once more, alone, only when its
# output holds the line a test prints when the MariaDB server of its own
# sandbox crashed (tests/support/sandbox.cpp): that failure may be the
# server's rather than the program's. Any other failure fails the run, and
# so does a test that fails again.
#
# Every test run again is listed with the reason, under "Tests run again:"
# at the end of the output of the script that sourced this first.

readonly SERVER_CRASHED_LINE="SANDBOX SERVER CRASHED"

print_tests_run_again() {
  echo "Tests run again:"
  if [ -s "$FERROWICK_TESTS_RUN_AGAIN" ]; then
    sed 's/^/  /' "$FERROWICK_TESTS_RUN_AGAIN"
  else
    echo "  (none)"
  fi
}

# One list for the whole run: the scripts this one starts add to it.
if [ -z "${FERROWICK_TESTS_RUN_AGAIN:-}" ]; then
  FERROWICK_TESTS_RUN_AGAIN=$(mktemp /tmp/fw-tests-run-again-XXXXXX)
  export FERROWICK_TESTS_RUN_AGAIN
  trap 'print_tests_run_again; rm -f "$FERROWICK_TESTS_RUN_AGAIN"' EXIT
fi

run_ctest() {
  local build=$1
  shift
  ctest --test-dir "$build" --output-on-failure --no-tests=error "$@" && return 0

  local log="$build/Testing/Temporary/LastTest.log" failed crashed entry status=0
  # Read before a second run writes them again: the failed tests as
  # "<number>:<name>", and the tests whose output holds the line. Each
  # test's output follows its line "<i>/<n> Test: <name>" in the log.
  mapfile -t failed <"$build/Testing/Temporary/LastTestsFailed.log"
  crashed=$(awk -v crashed="$SERVER_CRASHED_LINE" '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
    index($0, crashed) { print name }' "$log" | sort -u)
  for entry in "${failed[@]}"; do
    local number=${entry%%:*} name=${entry#*:}
    if ! grep -qxF -- "$name" <<<"$crashed"; then
      echo "== $name failed: not run again"
      status=1
      continue
    fi
    echo "== $name failed after its sandbox server crashed: it runs once more"
    echo "$name: its sandbox server crashed (the report is in the first run's output)" \
      >>"$FERROWICK_TESTS_RUN_AGAIN"
    # By its number alone: -I counts among the tests the other options chose.
    ctest --test-dir "$build" --output-on-failure --no-tests=error -I "$number,$number" || status=1
  done
  return $status
}
