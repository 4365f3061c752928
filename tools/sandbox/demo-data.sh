#!/bin/bash
# Fills a running sandbox installation with sample log databases, shaped the
# way the product keeps them, and leaves free space inside ibdata1.
#
# Usage: demo-data.sh <root> <database>...
#
# Each database is the sample log database of tools/sample/log-database.txt
# (day tables on both sides of its update date and LogMid date, LogMid and
# Mid tables, fixed-name tables, a table no longer used, a table that stays
# InnoDB) with ROWS_PER_TABLE rows in each table. For every day its tables
# carry, attachment folders under <root>/attach/<database>/ and a log-table
# folder under <root>/log_data/<database>logtable/.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: demo-data.sh <root> <database>..." >&2; exit 1; }
root=$(cd "$1" && pwd)
shift
sandbox_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sandbox.sh"
sample_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")/../sample" && pwd)/sample.sh"

readonly ROWS_PER_TABLE=10000
readonly BLOAT_ROWS=150000

days=$(bash "$sample_sh" days)
for db in "$@"; do
  bash "$sample_sh" sql "$db" "$ROWS_PER_TABLE" | bash "$sandbox_sh" sql "$root" --database=mysql
  for day in $days; do
    for folder in yqtrace ips mailproxy/delaysnd mailproxy; do
      mkdir -p "$root/attach/$db/$folder/$day"
      echo "attachment of $day" >"$root/attach/$db/$folder/$day/0001.eml"
    done
    mkdir -p "$root/log_data/${db}logtable/$day"
    echo "log table of $day" >"$root/log_data/${db}logtable/$day/index.dat"
  done
done

# Rows written and deleted again: ibdata1 grows and never gives the space back.
bash "$sample_sh" bloat "$1" "$BLOAT_ROWS" | bash "$sandbox_sh" sql "$root" --database=mysql
