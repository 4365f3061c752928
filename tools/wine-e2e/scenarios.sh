#!/bin/bash
# End-to-end scenarios of the Windows program under Wine: each lays out a
# sandbox installation of tools/sandbox seen from Wine as Z:\..., with a
# MariaDB server of its own on 127.0.0.1, the Windows stand-ins for net.exe,
# taskkill.exe and mysqladmin.exe (stand_in.cpp) answered by watcher.sh, runs
# ferrowick.exe and checks what the Linux scenarios check: the exit code,
# the flags, the order of the service commands, the log's phase lines,
# ibdata1 smaller, every table's engine and data hash.
#
#   scenarios.sh <Windows build folder> <pristine data folder> <work folder> [scenario...]
#
# Scenarios: full_cleaning (with a second instance refused while it runs),
# mysqladmin_fallback, missing_attachments; all of them when none is named.
#
# The build folder holds ferrowick.exe and tools/wine-e2e/fw_stand_in.exe,
# fw_locker.exe. Wine runs with WINEPREFIX (default build/wine-prefix); a
# wineserver the caller keeps running is used as it is.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd -P)
pristine=$(cd "$2" && pwd -P)
mkdir -p "$3"
work=$(cd "$3" && pwd -P)
readonly SANDBOX="$repo/tools/sandbox/sandbox.sh"
readonly SAMPLE="$repo/tools/sample/sample.sh"
readonly EXTRA_TABLES="$here/extra-tables.txt"
readonly RUN_AT_MOST_S=240
readonly ADMIN_USER="fw admin"
readonly ADMIN_PASSWORD='Adm pw#1;"q'

export WINEPREFIX=${WINEPREFIX:-$repo/build/wine-prefix}
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# Failures and background processes go to files: a scenario's installation
# is prepared in the background while the one before it runs.
failures="$work/failures.txt"
pids="$work/pids.txt"
: >"$failures"
: >"$pids"
scenario=""
root=""
started_wineserver=0

fail() {
  echo "FAIL [$scenario]: $*" | tee -a "$failures" >&2
}

# Stops every server, watcher and locker of the scenarios, and the
# wineserver when this script started it.
clean_up() {
  local pid folder
  while read -r pid; do kill "$pid" 2>/dev/null; done <"$pids"
  for folder in "$work"/*/; do
    [ -f "$folder/sandbox/my.cnf" ] || continue
    bash "$SANDBOX" stop "$folder" >/dev/null 2>&1
    # The socket's folder lives outside the installation: its path must stay short.
    folder=$(sed -n 's/^SOCKET_DIR=//p' "$folder/sandbox/sandbox.env")
    [ -n "$folder" ] && rm -rf "$folder"
  done
  [ "$started_wineserver" -eq 1 ] && "$wineserver" -k 2>/dev/null
  return 0
}
trap clean_up EXIT
trap 'exit 130' INT TERM

start_background() {
  "$@" &
  echo $! >>"$pids"
}

windows_path() { echo "Z:${1//\//\\}"; }

sql() { bash "$SANDBOX" sql "$root" "$@"; }

# --- Fixture ---------------------------------------------------------------

# A log database: the sample's tables (tools/sample/log-database.txt) and
# the scenarios' own (extra-tables.txt), with the sample's rows. Its LogMid
# tables give the sample's update date and LogMid date.
build_log_database() {
  local db=$1 name engine fate
  bash "$SAMPLE" sql "$db" "" "$EXTRA_TABLES" | sql || { fail "fixture of $db"; return 1; }
  while read -r name engine fate; do
    [ "$fate" = gone ] || echo "$db.$name $fate" >>"$root/sandbox/expected-engines"
  done < <(bash "$SAMPLE" tables "$EXTRA_TABLES")
}

# Rows inserted and dropped again: ibdata1 keeps the space.
bloat_shared_tablespace() {
  bash "$SAMPLE" bloat logdb1 100000 | sql || { fail "bloat"; return 1; }
}

make_attachment() {
  mkdir -p "$root/attach/$1" && echo attachment >"$root/attach/$1/mail.eml"
}

# --- Observations ----------------------------------------------------------

# "schema.table rows digest" for every table of the log databases: a digest
# of the column names and of the sorted row digests, each row taken column
# by column as N (NULL) or V and the value's bytes in hex, so the same for
# the same data in any engine and any row order. Fails, printing nothing,
# unless every table got its line.
data_hashes() {
  local statements hashes
  statements=$(sql -N -B -e "set session group_concat_max_len = 1048576;
    select concat('select ', quote(concat(c.table_schema, '.', c.table_name)),
      ', count(*), sha2(concat(', quote(group_concat(c.column_name order by c.ordinal_position)),
      ', '':'', ifnull(group_concat(r.d order by r.d), '''')), 256) from (select sha2(concat(',
      group_concat(concat('ifnull(concat(''V'', hex(cast(\`', replace(c.column_name, '\`', '\`\`'),
        '\` as binary))), ''N'')') order by c.ordinal_position separator ', '),
      '), 256) as d from \`', c.table_schema, '\`.\`', c.table_name, '\`) as r;')
    from information_schema.columns c
    where c.table_schema like 'logdb%'
    group by c.table_schema, c.table_name order by c.table_schema, c.table_name") || return 1
  [ -n "$statements" ] || return 1
  hashes=$({ echo "set session group_concat_max_len = 1073741824;"; echo "$statements"; } |
    sql -N -B) || return 1
  [ "$(grep -cE $'^[^\t]+\t[0-9]+\t[0-9a-f]{64}$' <<<"$hashes")" -eq "$(wc -l <<<"$statements")" ] ||
    return 1
  echo "$hashes"
}

# "schema.table engine" of every table of the log databases.
engines() {
  sql -N -B -e "select concat(table_schema, '.', table_name, ' ', lower(engine))
    from information_schema.tables where table_schema like 'logdb%'
    order by table_schema, table_name"
}

# The lines of the latest run as "L message", from all the run's log files
# (a refused second instance may write a file of its own).
run_lines() {
  find "$root/bin/log" -name '*.log' 2>/dev/null | sort | xargs -r cat | tr -d '\r' |
    awk '{ bar = index($0, "| "); if (bar == 0 || length($0) < 16) next;
           message = substr($0, bar + 2); if (message == "Ferrowick is starting") n = 0;
           lines[n++] = substr($0, 16, 1) " " message }
         END { for (i = 0; i < n; i++) print lines[i] }'
}

count_message() {
  run_lines | cut -c3- | grep -cxF -- "$1"
}

expect_eq() {
  local what=$1 expected=$2 actual=$3
  [ "$expected" = "$actual" ] && return 0
  fail "$what"
  diff <(echo "$expected") <(echo "$actual") | sed 's/^/    /' >&2
}

# The service commands of a successful run; $1 comes between the third and
# the fourth "net stop KorvathMySql" (inside the removal of InnoDB's files).
successful_journal() {
  local during_removal=${1:-} stop_depends start_depends
  stop_depends=$'net stop korvath cserver\nnet stop korvath web server\ntaskkill /im timer.exe /f /t\nnet stop Process Manager'
  start_depends=$'net start korvath web server\nnet start korvath cserver\nnet start brindlemar\nnet start Process Manager'
  echo "net start KorvathMySql"
  echo "$stop_depends"
  echo "$stop_depends"
  printf 'net stop KorvathMySql\n%.0s' 1 2 3
  [ -n "$during_removal" ] && echo "$during_removal"
  printf 'net stop KorvathMySql\n%.0s' 1 2
  printf 'net start KorvathMySql\n%.0s' 1 2
  # The clean restart that writes the new InnoDB files out whole.
  printf 'net stop KorvathMySql\n%.0s' 1 2
  printf 'net start KorvathMySql\n%.0s' 1 2
  echo "$start_depends"
  echo "$start_depends"
  echo "net start brindlemar"
}

readonly PHASES="StopMysqlDepends
back up all innodb table to myisam table
StopMysql
CleanMysqlData
StartMysqlDataRebuild
ResroteRestInnodbTables
StartMysqlDepends"

# What every successful run shows: exit 0, both flags gone, the phases in
# order, the service commands, every table with its engine and its rows, no
# table left under a conversion prefix, and the watcher content.
expect_successful_run() {
  local code=$1 journal=$2 hashes_before=$3 phases hashes_after leftovers
  expect_eq "exit code" 0 "$code"
  [ -e "$root/zfweb/inc/innodb_clean" ] && fail "the request flag is still there"
  [ -e "$root/zfweb/inc/innodb_cleaning" ] && fail "the in-progress flag is still there"
  expect_eq "success line" 1 "$(count_message "success clean innodb, exit(0)")"
  phases=$(run_lines | grep -xF -f <(sed 's/^/D /' <<<"$PHASES") | cut -c3-)
  expect_eq "phase lines" "$PHASES" "$phases"
  expect_eq "service commands" "$journal" "$(cat "$root/sandbox/journal.txt")"
  expect_eq "engines" "$(sort "$root/sandbox/expected-engines")" "$(engines | sort)"
  local kept_before
  kept_before=$(awk 'NR == FNR { kept[$1]; next } $1 in kept' "$root/sandbox/expected-engines" \
    <(echo "$hashes_before"))
  [ -n "$kept_before" ] || fail "no data hashes from before the run"
  if hashes_after=$(data_hashes); then
    expect_eq "data hashes" "$(sort <<<"$kept_before")" "$(sort <<<"$hashes_after")"
  else
    fail "the data hashes after the run could not be computed"
  fi
  if leftovers=$(sql -N -B -e "select concat(table_schema, '.', table_name)
      from information_schema.tables
      where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'"); then
    expect_eq "tables under a conversion prefix" "" "$leftovers"
  else
    fail "the tables under a conversion prefix could not be listed"
  fi
  if [ -f "$root/sandbox/faults.txt" ]; then
    expect_eq "watcher faults" "" "$(cat "$root/sandbox/faults.txt")"
  else
    fail "the watcher never ran"
  fi
}

# --- Installation and runs -------------------------------------------------

# A sandbox installation seen from Wine, its server running, its watcher
# answering the stand-ins.
enter() {
  scenario=$1
  root="$work/$scenario"
}

lay_out() {
  enter "$1"
  bash "$SANDBOX" stop "$root" >/dev/null 2>&1
  rm -rf "$root"
  bash "$SANDBOX" create "$root" "$pristine" >/dev/null || { fail "sandbox create"; return 1; }
  bash "$SANDBOX" start "$root" >/dev/null || { fail "sandbox start"; return 1; }
  local admin_bin="$root/MYSQL/MySQL Server 5.0/bin"
  # cmd.exe looks in the current folder (the program's) before PATH.
  cp "$build/ferrowick.exe" "$root/bin/" &&
    cp "$build/tools/wine-e2e/fw_stand_in.exe" "$root/bin/net.exe" &&
    cp "$build/tools/wine-e2e/fw_stand_in.exe" "$root/bin/taskkill.exe" &&
    cp "$build/tools/wine-e2e/fw_stand_in.exe" "$admin_bin/mysqladmin.exe" ||
    { fail "copying the program and the stand-ins"; return 1; }
  local port password
  port=$(sed -n 's/^PORT=//p' "$root/sandbox/sandbox.env")
  password=$(sed -n 's/^ROOT_PASSWORD=//p' "$root/sandbox/sandbox.env")
  [ -n "$port" ] && [ -n "$password" ] || { fail "no port or password in sandbox.env"; return 1; }
  printf '[mysql]\r\npath = %s\r\n' "$(windows_path "$root")" >"$root/mysql_path.ini" &&
    printf 'host=127.0.0.1\r\nport=%s\r\nuser=root\r\npassword=%s\r\nfilepath=%s\\\r\n' \
      "$port" "$password" "$(windows_path "$root/attach")" >"$root/zfweb/inc/dbinfo.conf" &&
    mkdir -p "$root/attach" "$root/sandbox/requests" &&
    : >"$root/sandbox/expected-engines" ||
    { fail "writing the installation's files"; return 1; }
  start_background bash "$here/watcher.sh" "$root"
}

declare_databases() {
  local i=0 db
  for db in "$@"; do
    printf 'dbname%d=%s\r\ndbdepict%d=log %d\r\n' "$i" "$db" "$i" "$i" \
      >>"$root/zfweb/inc/dbinfo.conf" || { fail "declaring $db"; return 1; }
    i=$((i + 1))
  done
  printf 'dbcount=%d\r\n' "$#" >>"$root/zfweb/inc/dbinfo.conf" &&
    echo >"$root/zfweb/inc/innodb_clean" || { fail "declaring the databases"; return 1; }
}

# Runs ferrowick.exe in the installation's bin folder; prints its exit code.
run_program() {
  (
    cd "$root/bin" || exit 1
    FW_WINE_REQUESTS=$(windows_path "$root/sandbox/requests") \
      timeout -k 10 "$RUN_AT_MOST_S" "$wine64" ferrowick.exe </dev/null >>"$root/sandbox/program.out" 2>&1 &
    echo $! >>"$pids"
    wait $!
    echo $?
  )
}

wait_for_file() {
  local file=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 20))); do
    [ -e "$file" ] && return 0
    sleep 0.05
  done
  return 1
}

wait_for_journal_lines() {
  local count=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 20))); do
    [ "$(wc -l <"$root/sandbox/journal.txt")" -ge "$count" ] && return 0
    sleep 0.05
  done
  return 1
}

# The server stops while the next scenario runs.
end_scenario() {
  touch "$root/sandbox/watcher-stop"
  start_background bash "$SANDBOX" stop "$root" >/dev/null 2>&1
}

# --- Scenarios -------------------------------------------------------------
# Each scenario is a prepare_<name> that lays out its installation in the
# work folder <name> with its fixture (remembering what the checks need under
# sandbox/), and a run_<name> that runs the program and checks.

remember() { cat >"$root/sandbox/$1"; }
remembered() { cat "$root/sandbox/$1"; }

# The data hashes before the run, for the checks after it.
remember_data_hashes() {
  data_hashes | remember hashes-before || { fail "data hashes before the run"; return 1; }
}

# A full cleaning of a bloated server; while it waits in its first service
# command, a second instance is refused with exit 1 and touches nothing.
prepare_full_cleaning() {
  lay_out full_cleaning &&
    build_log_database logdb1 &&
    build_log_database logdb2 &&
    bloat_shared_tablespace || return 1
  local db day
  for db in logdb1 logdb2; do
    for day in yqtrace/20100101 mailproxy/20100102 yqtrace/20100108; do
      make_attachment "$db/$day" || { fail "attachment $db/$day"; return 1; }
    done
    mkdir -p "$root/log_data/${db}logtable/20100104" || { fail "log_data of $db"; return 1; }
  done
  stat -c %s "$root/MYSQL/MySQL Server 5.0/data/ibdata1" | remember ibdata-before ||
    { fail "size of ibdata1 before the run"; return 1; }
  remember_data_hashes && declare_databases logdb1 logdb2
}

run_full_cleaning() {
  enter full_cleaning
  echo "1 net start KorvathMySql" >"$root/sandbox/hold"
  local first_code="$root/sandbox/first.code"
  run_program >"$first_code" &
  local first=$!
  if wait_for_journal_lines 1 60; then
    expect_eq "second instance's exit code" 1 "$(run_program)"
    expect_eq "second instance's refusal" 1 \
      "$(find "$root/bin/log" -name '*.log' | xargs cat | tr -d '\r' |
         grep -c '| Another instence is running now!$')"
    expect_eq "service commands while the first instance waits" "net start KorvathMySql" \
      "$(cat "$root/sandbox/journal.txt")"
    [ -e "$root/zfweb/inc/innodb_clean" ] || fail "the second instance removed the request flag"
    [ -e "$root/zfweb/inc/innodb_cleaning" ] || fail "the second instance removed the in-progress flag"
  else
    fail "the first instance never ran its first service command"
  fi
  rm -f "$root/sandbox/hold"
  wait "$first"

  expect_successful_run "$(cat "$first_code")" "$(successful_journal)" "$(remembered hashes-before)"
  local ibdata_before ibdata_after db
  ibdata_before=$(remembered ibdata-before)
  ibdata_after=$(stat -c %s "$root/MYSQL/MySQL Server 5.0/data/ibdata1")
  [ "$ibdata_after" -lt "$ibdata_before" ] ||
    fail "ibdata1 did not shrink: $ibdata_before -> $ibdata_after bytes"
  for db in logdb1 logdb2; do
    expect_eq "End Process DB($db)" 1 "$(count_message "End Process DB($db)")"
    [ -e "$root/attach/$db/yqtrace/20100101" ] && fail "$db/yqtrace/20100101 is still there"
    [ -e "$root/attach/$db/mailproxy/20100102" ] && fail "$db/mailproxy/20100102 is still there"
    [ -e "$root/attach/$db/yqtrace/20100108/mail.eml" ] || fail "$db/yqtrace/20100108 is gone"
    [ -d "$root/log_data/${db}logtable/20100104" ] || fail "log_data/${db}logtable/20100104 is gone"
  done
  local update logmid
  read -r update logmid < <(bash "$SAMPLE" dates)
  expect_eq "dates of logdb1" 1 \
    "$(count_message "Start Process DB(logdb1), with UpdateDate($update) LogMidDate($logmid)")"
  echo "   ibdata1: $ibdata_before -> $ibdata_after bytes"
}

# ib_logfile0 is held by a Windows process until mysqladmin shuts the server
# down: the program reaches mysqladmin with the configured account in an
# option file only, and the run completes.
prepare_mysqladmin_fallback() {
  lay_out mysqladmin_fallback &&
    build_log_database logdb1 &&
    remember_data_hashes &&
    declare_databases logdb1 || return 1
  printf '[mysqladmin]\r\nuser=%s\r\npassword=%s\r\n' "$ADMIN_USER" "$ADMIN_PASSWORD" \
    >"$root/ferrowick.ini" &&
    chmod 600 "$root/ferrowick.ini" &&
    printf '%s\n%s\n' "$ADMIN_USER" "$ADMIN_PASSWORD" | remember admin-account &&
    mkdir -p "$root/sandbox/locker" || { fail "the mysqladmin account's files"; return 1; }
}

run_mysqladmin_fallback() {
  enter mysqladmin_fallback
  local data="$root/MYSQL/MySQL Server 5.0/data"
  start_background "$wine64" "$build/tools/wine-e2e/fw_locker.exe" \
    "$(windows_path "$data/ib_logfile0")" "$(windows_path "$root/sandbox/locker")" \
    </dev/null >"$root/sandbox/locker.out" 2>&1
  wait_for_file "$root/sandbox/locker/locked" 60 || fail "the locker did not take ib_logfile0"

  local code option_file logfile
  code=$(run_program)

  option_file="$(windows_path "$root/bin")\\ferrowick-mysqladmin.cnf"
  expect_successful_run "$code" \
    "$(successful_journal "mysqladmin --defaults-extra-file=$option_file shutdown")" \
    "$(remembered hashes-before)"
  [ -e "$root/sandbox/locker/released" ] || fail "the locker still holds ib_logfile0"
  [ -e "$root/bin/ferrowick-mysqladmin.cnf" ] && fail "the mysqladmin option file is still there"
  logfile="$(windows_path "$data")\\ib_logfile0"
  expect_eq "mysqladmin's result" 1 \
    "$(count_message "mysqladmin shutdown for $logfile ended with exit code 0")"
  expect_eq "set aside after the shutdown" 1 \
    "$(count_message "set aside $logfile as $(windows_path "$data")\\fwaside-ib_logfile0")"
  grep -rqF -- "pw#1" "$root/bin/log" && fail "the log shows the mysqladmin password"
}

# Dropped days whose attachment folders are missing: none of a database's,
# some of another's. Nothing fails, the folders there go.
prepare_missing_attachments() {
  lay_out missing_attachments &&
    build_log_database logdb1 &&
    build_log_database logdb2 || return 1
  make_attachment logdb2/yqtrace/20100101 &&
    make_attachment logdb2/mailproxy/smtplog/20100102 &&
    make_attachment logdb2/yqtrace/20100108 || { fail "attachments"; return 1; }
  remember_data_hashes && declare_databases logdb1 logdb2
}

run_missing_attachments() {
  enter missing_attachments
  local code
  code=$(run_program)

  expect_successful_run "$code" "$(successful_journal)" "$(remembered hashes-before)"
  expect_eq "failed lines" "" "$(run_lines | grep -i 'failed')"
  expect_eq "E lines" "" "$(run_lines | grep '^E ')"
  local attach folder missing
  attach=$(windows_path "$root/attach")
  for folder in "$attach\\logdb2\\yqtrace\\20100101" "$attach\\logdb2\\mailproxy\\smtplog\\20100102"; do
    expect_eq "deleted $folder" 1 "$(count_message "DELETE:$folder ret=0")"
  done
  # Six folders of each of the two dropped days in both databases; two there.
  missing=$(run_lines | grep -F "D DELETE:$attach\\" | grep -c ' is not there, nothing to delete$')
  expect_eq "missing attachment folders" 22 "$missing"
  [ -e "$root/attach/logdb2/yqtrace/20100101" ] && fail "logdb2/yqtrace/20100101 is still there"
  [ -e "$root/attach/logdb2/mailproxy/smtplog/20100102" ] &&
    fail "logdb2/mailproxy/smtplog/20100102 is still there"
  [ -e "$root/attach/logdb2/yqtrace/20100108/mail.eml" ] || fail "logdb2/yqtrace/20100108 is gone"
}

# A scenario whose installation could not be prepared is not run, and
# fails.
prepare() {
  rm -f "$work/$1/sandbox/prepared"
  ( "prepare_$1" ) && touch "$work/$1/sandbox/prepared"
}

if [ $# -gt 3 ]; then
  readonly SCENARIOS=("${@:4}")
else
  readonly SCENARIOS=(full_cleaning mysqladmin_fallback missing_attachments)
fi
for name in "${SCENARIOS[@]}"; do
  declare -F "run_$name" >/dev/null || { echo "unknown scenario: $name" >&2; exit 2; }
done

if "$wineserver" -p 2>/dev/null; then
  started_wineserver=1
  "$wine64" wineboot --init >/dev/null 2>&1
fi

total_start=$SECONDS
prepare "${SCENARIOS[0]}"
for i in "${!SCENARIOS[@]}"; do
  next=${SCENARIOS[$((i + 1))]:-}
  preparing=""
  if [ -n "$next" ]; then
    prepare "$next" &
    preparing=$!
  fi
  scenario_start=$SECONDS
  enter "${SCENARIOS[$i]}"
  if [ -e "$root/sandbox/prepared" ]; then
    "run_${SCENARIOS[$i]}"
    end_scenario
    echo "== [$scenario] ran in $((SECONDS - scenario_start)) s"
  else
    fail "its preparation failed: not run"
  fi
  [ -z "$preparing" ] || wait "$preparing"
done
count=$(wc -l <"$failures")
echo "== Windows scenarios: $count failure(s) in $((SECONDS - total_start)) s"
[ "$count" -eq 0 ]
