#!/bin/bash
# The main job on a local sandbox installation: builds the program if needed,
# lays out an installation with its own MariaDB server under demo/, fills two
# log databases with sample data (ibdata1 holding free space), requests a
# cleaning, runs the program and shows what changed. Run it again at will:
# each run starts from a fresh installation.
#
# FERROWICK_BUILD and FERROWICK_DEMO override the build folder (build/linux)
# and the demo folder (demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

build=${FERROWICK_BUILD:-$repo/build/linux}
demo=${FERROWICK_DEMO:-$repo/demo}
sandbox_sh=$repo/tools/sandbox/sandbox.sh
root=$demo/installation
databases=(logdb_main logdb_branch)

bash scripts/install-deps.sh

echo "== Building the program"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROWICK_WERROR=ON >/dev/null
fi
cmake --build "$build" --target ferrowick -j 2 >/dev/null

echo "== Preparing a sandbox installation in $root"
if [ -f "$root/sandbox/sandbox.env" ]; then
  bash "$sandbox_sh" stop "$root" || true
  old_socket_dir=$(sed -n 's/^SOCKET_DIR=//p' "$root/sandbox/sandbox.env")
  [ -z "$old_socket_dir" ] || rm -rf "$old_socket_dir"
fi
rm -rf "$root"
bash "$sandbox_sh" pristine "$demo/pristine"
bash "$sandbox_sh" create "$root" "$demo/pristine"
cp "$build/ferrowick" "$root/bin/ferrowick"
trap 'bash "$sandbox_sh" stop "$root" || true' EXIT
bash "$sandbox_sh" start "$root"

echo "== Loading sample data into ${databases[*]}"
bash "$repo/tools/sandbox/demo-data.sh" "$root" "${databases[@]}"

port=$(sed -n 's/^PORT=//p' "$root/sandbox/sandbox.env")
password=$(sed -n 's/^ROOT_PASSWORD=//p' "$root/sandbox/sandbox.env")
umask 077
{
  printf 'host=127.0.0.1\nport=%s\nuser=root\npassword=%s\n' "$port" "$password"
  printf 'filepath=%s\\attach\\\ndbcount=%s\n' "$(echo "$root" | tr '/' '\\')" "${#databases[@]}"
  for i in "${!databases[@]}"; do
    printf 'dbname%s=%s\ndbdepict%s=sample log database %s\n' "$i" "${databases[$i]}" "$i" "$i"
  done
} >"$root/zfweb/inc/dbinfo.conf"
umask 022

datadir="$root/MYSQL/MySQL Server 5.0/data"
db_list=$(printf "'%s'," "${databases[@]}")
db_list=${db_list%,}

file_sizes() {
  local file
  for file in "$datadir"/ibdata* "$datadir"/ib_logfile*; do
    [ -e "$file" ] && printf '  %-12s %8s KB\n' "$(basename "$file")" "$(( $(stat -c %s "$file") / 1024 ))"
  done
}

tables_per_engine() {
  bash "$sandbox_sh" sql "$root" --table -e \
    "SELECT table_schema AS \`database\`, engine, COUNT(*) AS tables, SUM(table_rows) AS \`rows\`
       FROM information_schema.tables WHERE table_schema IN ($db_list)
      GROUP BY table_schema, engine ORDER BY table_schema, engine" | sed 's/^/  /'
}

echo
echo "== Before the cleaning"
echo "InnoDB files:"
file_sizes
echo "Tables per engine:"
tables_per_engine

touch "$root/zfweb/inc/innodb_clean"
echo
echo "== Running the program (request flag written)"
started=$(date +%s)
set +e
(cd "$root/bin" && PATH="$root/tools:$PATH" ./ferrowick >/dev/null 2>&1)
code=$?
set -e
echo "exit code: $code, after $(( $(date +%s) - started )) s"

echo
echo "== After the cleaning"
echo "InnoDB files:"
file_sizes
echo "Tables per engine:"
tables_per_engine
for flag in innodb_clean innodb_cleaning; do
  if [ -e "$root/zfweb/inc/$flag" ]; then echo "flag $flag: still there"; else echo "flag $flag: removed"; fi
done

log=$(find "$root/bin/log/ferrowick" -name '*.log' | sort | tail -1)
echo
echo "== Log file: $log"
echo "Phase lines:"
grep -E '\| (Start Process DB|End Process DB|StopMysqlDepends$|back up all innodb|StopMysql$|CleanMysqlData$|StartMysqlDataRebuild$|ResroteRestInnodbTables$|StartMysqlDepends$|copy and drop all|success clean innodb|fail to clean innodb)' "$log" | sed 's/^/  /'
echo
echo "The server is stopped now; run this script again for a fresh demo."
