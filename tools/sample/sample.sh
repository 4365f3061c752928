#!/bin/bash
# The sample log database of tools/sample/log-database.txt as SQL and lists,
# for the shell scripts that build it.
#
#   sample.sh sql <database> [rows] [extra tables]   the database, its tables and rows
#   sample.sh bloat <database> <rows>                 rows written and dropped again
#   sample.sh tables [extra tables]                   "<name> <engine> <what a cleaning leaves>"
#   sample.sh dates                                   "<update date> <LogMid date>"
#   sample.sh days [extra tables]                     the days the table names carry, once each
#
# rows defaults to the description's own count. An extra tables file holds
# "table" lines in the description's format: tables of a consumer's own,
# built beside the sample's.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true

readonly DESCRIPTION="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/log-database.txt"

# The values of one keyword's entries, one a line.
entries() {
  local keyword=$1 file=${2:-$DESCRIPTION}
  sed -n "s/^$keyword //p" "$file"
}

table_lines() {
  entries table
  if [ -n "${1:-}" ]; then entries table "$1"; fi
}

quote_name() { local name=${1//\`/\`\`}; echo "\`$name\`"; }

quote_text() {
  local text=${1//\\/\\\\}
  echo "'${text//\'/\'\'}'"
}

# A SQL entry with its placeholders filled: schema, table, engine, rows, wide.
fill_in() {
  local statement=$1
  statement=${statement//\{schema\}/$(quote_name "$2")}
  statement=${statement//\{table\}/$(quote_name "$3")}
  statement=${statement//\{name\}/$(quote_text "$3")}
  statement=${statement//\{engine\}/$4}
  statement=${statement//\{rows\}/$5}
  statement=${statement//\{wide\}/$6}
  echo "$statement;"
}

database_sql() {
  local db=$1 rows=${2:-} extra=${3:-} create fill name engine fate wide
  [ -n "$rows" ] || rows=$(entries rows)
  create=$(entries create)
  fill=$(entries fill)
  echo "create database $(quote_name "$db");"
  while read -r name engine fate wide; do
    fill_in "$create" "$db" "$name" "$engine" "$rows" 0
    fill_in "$fill" "$db" "$name" "$engine" "$rows" "$([ "$wide" = wide ] && echo 1 || echo 0)"
  done < <(table_lines "$extra")
}

bloat_sql() {
  local statement
  while IFS= read -r statement; do
    fill_in "$statement" "$1" "" "" "$2" 0
  done < <(entries bloat)
}

case "${1:-}" in
  sql) database_sql "${@:2}" ;;
  bloat) bloat_sql "$2" "$3" ;;
  tables) table_lines "${2:-}" | awk '{ print $1, $2, $3 }' ;;
  dates) entries dates ;;
  days) table_lines "${2:-}" | awk '{ print $1 }' | grep -oE '[0-9]{8}$' | sort -u ;;
  *)
    echo "usage: sample.sh sql|bloat|tables|dates|days ..." >&2
    exit 2
    ;;
esac
