#!/bin/bash
# Fills a running sandbox installation with sample log databases, shaped the
# way the product keeps them, and leaves free space inside ibdata1.
#
# Usage: demo-data.sh <root> <database>...
#
# Each database gets fourteen days, 20240301 to 20240314:
#   - per-day tables A, C, M and T (A20240301 ...) with an auto_id column:
#     days before 20240304 are of the old layout and are dropped, days before
#     the LogMid date 20240310 become MyISAM for good, later days stay InnoDB;
#   - LogMid tables ALogMid_<day> and BLogMid_<day>, and MidTUA4H<day>;
#   - fixed-name tables (UserName, GroupName, crc_name, keywordtable), which
#     become MyISAM, and product tables (sysconfig, alarm_rules), which stay
#     InnoDB;
#   - tables no longer used (import_TMP, merge_MID, midtablestat);
#   - attachment folders under <root>/attach/<database>/ and log-table
#     folders under <root>/log_data/<database>logtable/ for every day.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: demo-data.sh <root> <database>..." >&2; exit 1; }
root=$(cd "$1" && pwd)
shift
sandbox_sh="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sandbox.sh"

readonly ROWS_PER_DAY_TABLE=2000
readonly ROWS_PER_TABLE=200

days() { seq -f "202403%02g" 1 14; }

# A log table: auto_id, a time, a source and a message.
log_table() {
  local db=$1 table=$2 rows=$3
  cat <<EOF
CREATE TABLE \`$db\`.\`$table\` (
  auto_id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
  logtime DATETIME NOT NULL,
  source VARCHAR(40) NOT NULL,
  message VARCHAR(200) NULL,
  KEY (logtime)
) ENGINE=InnoDB;
INSERT INTO \`$db\`.\`$table\` (logtime, source, message)
  SELECT '2024-03-01' + INTERVAL seq MINUTE, CONCAT('host-', seq % 17),
         IF(seq % 11 = 0, NULL, CONCAT('$table event ', seq, ' ', REPEAT('x', seq % 60)))
  FROM seq_1_to_$rows;
EOF
}

database_sql() {
  local db=$1 day
  echo "CREATE DATABASE \`$db\`; USE \`$db\`;"
  for day in $(days); do
    for prefix in A C M T; do
      log_table "$db" "$prefix$day" "$ROWS_PER_DAY_TABLE"
    done
    if [ "$day" -ge 20240304 ]; then log_table "$db" "MidTUA4H$day" "$ROWS_PER_TABLE"; fi
    if [ "$day" -ge 20240305 ]; then log_table "$db" "ALogMid_$day" "$ROWS_PER_TABLE"; fi
    if [ "$day" -ge 20240305 ] && [ "$day" -le 20240310 ]; then
      log_table "$db" "BLogMid_$day" "$ROWS_PER_TABLE"
    fi
  done
  for table in UserName GroupName crc_name keywordtable sysconfig alarm_rules \
    import_TMP merge_MID midtablestat; do
    log_table "$db" "$table" "$ROWS_PER_TABLE"
  done
}

for db in "$@"; do
  database_sql "$db" | bash "$sandbox_sh" sql "$root" --database=mysql
  for day in $(days); do
    for folder in yqtrace ips mailproxy/delaysnd mailproxy; do
      mkdir -p "$root/attach/$db/$folder/$day"
      echo "attachment of $day" >"$root/attach/$db/$folder/$day/0001.eml"
    done
    mkdir -p "$root/log_data/${db}logtable/$day"
    echo "log table of $day" >"$root/log_data/${db}logtable/$day/index.dat"
  done
done

# Rows written and deleted again: ibdata1 grows and never gives the space back.
bash "$sandbox_sh" sql "$root" --database=mysql <<EOF
CREATE TABLE \`$1\`.bloat (id INT PRIMARY KEY, pad CHAR(255)) ENGINE=InnoDB;
INSERT INTO \`$1\`.bloat SELECT seq, REPEAT('x', 255) FROM seq_1_to_150000;
DROP TABLE \`$1\`.bloat;
EOF
