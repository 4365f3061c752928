#!/bin/bash
# The Linux side of the Windows stand-ins (stand_in.cpp) in a sandbox
# installation of tools/sandbox: reads their requests, journals each command
# as the Linux stand-ins do, carries it out against the sandbox server and
# answers with its exit code.
#
#   watcher.sh <installation root>
#
# Files under <root>/sandbox/:
#   requests/        the stand-ins' requests and the answers (FW_WINE_REQUESTS)
#   journal.txt      one line per command: "net stop korvath cserver"
#   faults.txt       what the watcher found wrong; empty when all was right
#   hold             "N line": the N-th time the line is journaled, wait until
#                    the file is removed before carrying it out
#   admin-account    two lines, the user and the password mysqladmin must get
#                    through its option file
#   locker/          the locker's signal folder: a mysqladmin shutdown lets
#                    go of the file it holds, as MySQL's end would
#   watcher-stop     ends the watcher
#
# "net start/stop KorvathMySql" start and stop the sandbox server; a
# mysqladmin shutdown is accepted only with "--defaults-extra-file=<file>
# shutdown", the account found in that file by the server's own option
# reader, and neither user nor password on the command line.
set -uo pipefail

readonly RUN_AT_MOST_S=900
readonly HOLD_AT_MOST_S=180
readonly LET_GO_AT_MOST_S=30

root=$(cd "$1" && pwd)
sandbox="$root/sandbox"
requests="$sandbox/requests"
journal="$sandbox/journal.txt"
faults="$sandbox/faults.txt"
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../sandbox" && pwd)/sandbox.sh"
mkdir -p "$requests"
: >>"$faults"

fault() { echo "$*" >>"$faults"; }

# Z:\a\b -> /a/b (Wine maps Z: to the root folder).
linux_path() {
  local path=${1//\\//}
  echo "${path#[Zz]:}"
}

# Waits, bounded, while a hold names this journal line at this count.
honour_hold() {
  local line=$1 count held
  [ -e "$sandbox/hold" ] || return 0
  read -r count held <"$sandbox/hold" || return 0
  [ "$held" = "$line" ] && [ "$(grep -cxF "$line" "$journal")" = "$count" ] || return 0
  for _ in $(seq 1 $((HOLD_AT_MOST_S * 20))); do
    [ -e "$sandbox/hold" ] || return 0
    sleep 0.05
  done
  fault "hold on '$line' was never removed"
}

# Lets go of the locker's file and waits until it has.
release_locker() {
  [ -d "$sandbox/locker" ] || return 0
  touch "$sandbox/locker/let-go"
  for _ in $(seq 1 $((LET_GO_AT_MOST_S * 20))); do
    [ -e "$sandbox/locker/released" ] && return 0
    sleep 0.05
  done
  fault "the locker did not let go within ${LET_GO_AT_MOST_S}s"
}

# Checks a mysqladmin request; the exit code mysqladmin gives.
mysqladmin_shutdown() {
  local args=$1 line=$2 copy=$3
  local pattern='^--defaults-extra-file=(.+) shutdown$'
  if ! [[ "$args" =~ $pattern ]]; then
    fault "mysqladmin got '$args', not --defaults-extra-file=<file> shutdown"
    return 1
  fi
  if [ ! -f "$copy" ]; then
    fault "mysqladmin's option file ${BASH_REMATCH[1]} could not be read while it ran"
    return 1
  fi
  local user password options ok=0
  { IFS= read -r user && IFS= read -r password; } <"$sandbox/admin-account"
  options=$(my_print_defaults --defaults-file="$copy" mysqladmin)
  grep -qxF -- "--user=$user" <<<"$options" ||
    { fault "mysqladmin's option file does not give the user '$user': $options"; ok=1; }
  grep -qxF -- "--password=$password" <<<"$options" ||
    { fault "mysqladmin's option file does not give the configured password"; ok=1; }
  if [[ "$line" == *"$password"* ]] || [[ "$line" == *"$user"* ]]; then
    fault "mysqladmin's command line shows the account: $line"
    ok=1
  fi
  [ "$ok" -eq 0 ] || return 1
  bash "$script" stop "$root" >>"$sandbox/net.log" 2>&1 || return 1
  release_locker
}

# Carries out one request; prints the exit code.
carry_out() {
  local tool=$1 args=$2 line=$3 copy=$4
  case "$tool $args" in
    "net start KorvathMySql")
      bash "$script" start "$root" >>"$sandbox/net.log" 2>&1 && echo 0 || echo 2 ;;
    "net stop KorvathMySql")
      bash "$script" stop "$root" >>"$sandbox/net.log" 2>&1 && echo 0 || echo 2 ;;
    "net "* | "taskkill "*) echo 0 ;;
    "mysqladmin "*) mysqladmin_shutdown "$args" "$line" "$copy" && echo 0 || echo 1 ;;
    *) fault "unknown command: $tool $args"; echo 1 ;;
  esac
}

answer() {
  local request=$1
  local base=${request%.req} tool="" args="" line="" key value code
  while IFS= read -r entry; do
    key=${entry%%=*}
    value=${entry#*=}
    case "$key" in
      tool) tool=$value ;;
      args) args=$value ;;
      line) line=${value%$'\r'} ;;
    esac
  done <"$request"
  echo "$tool $args" >>"$journal"
  honour_hold "$tool $args"
  code=$(carry_out "$tool" "$args" "$line" "$base.cnf")
  rm -f "$request" "$base.cnf"
  echo "$code" >"$base.ans.part"
  mv "$base.ans.part" "$base.ans"
}

deadline=$((SECONDS + RUN_AT_MOST_S))
while [ ! -e "$sandbox/watcher-stop" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    fault "watcher ran out after ${RUN_AT_MOST_S}s"
    exit 1
  fi
  for request in "$requests"/*.req; do
    [ -e "$request" ] && answer "$request"
  done
  sleep 0.02
done
