#!/bin/bash
# A local MariaDB sandbox laid out as a whole installation of the program:
#
#   <root>/bin/                                  the program's folder
#   <root>/zfweb/inc/                            dbinfo.conf and the flags
#   <root>/mysql_path.ini                        names <root> as MySQL's root
#   <root>/MYSQL/MySQL Server 5.0/bin/mysqladmin.exe   stand-in for mariadb-admin
#   <root>/MYSQL/MySQL Server 5.0/data/          the server's real data folder
#   <root>/tools/net, <root>/tools/taskkill      stand-in service commands
#   <root>/sandbox/                              my.cnf, client.cnf, pid, log, journal
#
# The server listens on 127.0.0.1 only, on a free port, with a socket of its
# own; nothing here touches a system service.
#
# Usage:
#   sandbox.sh pristine <dir> [--stock] initialise a pristine data folder once;
#                                       --stock keeps the mysql schema's
#                                       InnoDB tables as MariaDB makes them
#   sandbox.sh create <root> <pristine> lay out an installation with a copy of it
#   sandbox.sh start <root>             start the server and wait until it answers
#   sandbox.sh stop <root>              stop it and wait until the process has gone
#   sandbox.sh kill <root>              kill it (SIGKILL) and wait until it has gone
#   sandbox.sh sql <root> [args...]     run the mariadb client as root
set -euo pipefail

readonly ROOT_PASSWORD="sandbox-root-pw"
readonly DATA_SUBDIR="MYSQL/MySQL Server 5.0/data"
readonly START_TIMEOUT_S=60

die() { echo "sandbox: $*" >&2; exit 1; }

# Ports handed out, one folder per port naming the sandbox that holds it. A
# sandbox's server is often stopped while its test goes on: without the
# reservation another sandbox could take its port meanwhile, and one test's
# statements would reach the other's server.
readonly PORT_RESERVATIONS=/tmp/fw-sandbox-ports

# Reserves a free port for the sandbox at $1: a port whose holder no longer
# exists is taken over.
free_port() {
  local owner=$1 port reservation lowest=10000 first_ephemeral
  # Below the system's ephemeral ports: a client connection could otherwise
  # hold the port on its own side while the server is stopped, and the
  # server could not bind it again.
  first_ephemeral=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
  [ "$first_ephemeral" -gt $((lowest + 1000)) ] || first_ephemeral=32768
  mkdir -p "$PORT_RESERVATIONS"
  for _ in $(seq 1 200); do
    port=$((lowest + RANDOM % (first_ephemeral - lowest)))
    reservation="$PORT_RESERVATIONS/$port"
    if ! mkdir "$reservation" 2>/dev/null; then
      local holder
      holder=$(cat "$reservation/owner" 2>/dev/null || true)
      [ -n "$holder" ] && [ ! -e "$holder" ] || continue
      # Taken over by whoever renames it away first.
      mv "$reservation" "$reservation.$$" 2>/dev/null || continue
      rm -rf "$reservation.$$"
      mkdir "$reservation" 2>/dev/null || continue
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$owner" >"$reservation/owner"
      continue
    fi
    echo "$owner" >"$reservation/owner"
    echo "$port"
    return
  done
  die "no free port found"
}

# Writes the option file of a server for a data folder. A starting server
# deletes every #sql* file in its tmpdir: each server gets one of its own,
# or one started beside it would take the temporary tables another is using.
# InnoDB's own threads do its reads and writes (innodb_use_native_aio=0): a
# sandbox's few megabytes gain nothing from io_uring, whose failures abort
# the server.
write_server_config() {
  local file=$1 datadir=$2 port=$3 socket=$4 pidfile=$5 errlog=$6 tmpdir=$7
  mkdir -p "$tmpdir"
  cat >"$file" <<EOF
[mariadbd]
user=root
datadir=$datadir
port=$port
bind-address=127.0.0.1
socket=$socket
pid-file=$pidfile
log-error=$errlog
tmpdir=$tmpdir
skip-name-resolve
innodb_file_per_table=OFF
innodb_undo_tablespaces=0
innodb_log_file_size=8M
innodb_buffer_pool_size=32M
innodb_fast_shutdown=0
innodb_use_native_aio=0
EOF
}

write_client_config() {
  local file=$1 port=$2 socket=$3
  umask 077
  cat >"$file" <<EOF
[client]
user=root
password=$ROOT_PASSWORD
socket=$socket
port=$port
host=127.0.0.1
protocol=TCP
EOF
}

# The pid of the running server of the sandbox folder $1, or nothing. A pid
# file left by a killed server may name another process by now (pids wrap
# around quickly under a busy test run): only this sandbox's server counts.
running_server() {
  local sandbox=$1 pid
  pid=$(cat "$sandbox/mysqld.pid" 2>/dev/null || true)
  [ -n "$pid" ] && alive "$pid" || return 0
  if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--defaults-file=$sandbox/my.cnf"; then
    echo "$pid"
  fi
}

wait_for_answer() {
  local clientcnf=$1 pidfile=$2 errlog=$3 server=${4:-}
  for _ in $(seq 1 $((START_TIMEOUT_S * 10))); do
    if mariadb-admin --defaults-file="$clientcnf" ping >/dev/null 2>&1; then return 0; fi
    # A server that gave up (say on damaged InnoDB files) will never answer.
    if [ -n "$server" ] && ! alive "$server"; then
      tail -20 "$errlog" >&2 || true
      die "server exited before it answered"
    fi
    sleep 0.1
  done
  tail -20 "$errlog" >&2 || true
  die "server did not answer within ${START_TIMEOUT_S}s"
}

# True while the process runs. One that has exited but is not yet reaped
# (a zombie: a container's init may reap it a second later) has already let
# go of its files and its port.
alive() {
  local state
  state=$(sed -n 's/^.*) \(.\) .*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

wait_for_exit() {
  local pid=$1
  for _ in $(seq 1 $((START_TIMEOUT_S * 20))); do
    alive "$pid" || return 0
    sleep 0.05
  done
  die "server $pid did not stop"
}

cmd_pristine() {
  local dir=$1 stock=${2:-}
  [ -z "$stock" ] || [ "$stock" = --stock ] || die "unknown option $stock (pristine takes --stock)"
  if [ -f "$dir/.complete" ]; then return 0; fi
  rm -rf "$dir"
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  local datadir="$dir/data" work
  work=$(mktemp -d /tmp/fw-pristine-XXXXXX)
  # The initialising server deletes #sql* files in its tmpdir too.
  mkdir -p "$work/tmp"
  mariadb-install-db --no-defaults --datadir="$datadir" --skip-test-db \
    --auth-root-authentication-method=socket --tmpdir="$work/tmp" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; die "mariadb-install-db failed"; }
  local port
  port=$(free_port "$work")
  write_server_config "$work/my.cnf" "$datadir" "$port" "$work/s.sock" "$work/m.pid" "$work/err.log" \
    "$work/tmp"
  mariadbd --defaults-file="$work/my.cnf" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 1 $((START_TIMEOUT_S * 10))); do
    mariadb --no-defaults --protocol=socket --socket="$work/s.sock" -uroot -e "select 1" \
      >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err.log" >&2; die "server died"; }
    sleep 0.1
  done
  # Root gets a password and a TCP account; unless the folder is to be
  # stock, the mysql schema's InnoDB tables (which the product's server does
  # not have) become Aria.
  local to_aria=""
  if [ "$stock" != --stock ]; then
    to_aria="ALTER TABLE mysql.innodb_table_stats ENGINE=Aria;
ALTER TABLE mysql.innodb_index_stats ENGINE=Aria;
ALTER TABLE mysql.transaction_registry ENGINE=Aria;
ALTER TABLE mysql.gtid_slave_pos ENGINE=Aria;"
  fi
  mariadb --no-defaults --protocol=socket --socket="$work/s.sock" -uroot <<EOF
ALTER USER 'root'@'localhost' IDENTIFIED BY '$ROOT_PASSWORD';
CREATE USER 'root'@'127.0.0.1' IDENTIFIED BY '$ROOT_PASSWORD';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
$to_aria
FLUSH PRIVILEGES;
EOF
  kill -TERM "$pid"
  wait_for_exit "$pid"
  rm -rf "$work"
  touch "$dir/.complete"
}

cmd_create() {
  local root=$1 pristine=$2
  [ -f "$pristine/.complete" ] || die "no pristine data folder at $pristine (run: sandbox.sh pristine)"
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
  pristine=$(cd "$pristine" && pwd)
  local mysqldir="$root/MYSQL/MySQL Server 5.0"
  local sandbox="$root/sandbox"
  mkdir -p "$root/bin" "$root/zfweb/inc" "$root/tools" "$mysqldir/bin" "$sandbox"
  rm -rf "$mysqldir/data"
  cp -a "$pristine/data" "$mysqldir/data"

  local port socketdir
  port=$(free_port "$root")
  # A socket path must stay short; the installation root may be deep.
  socketdir=$(mktemp -d /tmp/fw-sock-XXXXXX)
  write_server_config "$sandbox/my.cnf" "$mysqldir/data" "$port" "$socketdir/mysqld.sock" \
    "$sandbox/mysqld.pid" "$sandbox/mysqld.err" "$sandbox/tmp"
  write_client_config "$sandbox/client.cnf" "$port" "$socketdir/mysqld.sock"
  cat >"$sandbox/sandbox.env" <<EOF
PORT=$port
SOCKET_DIR=$socketdir
ROOT_PASSWORD=$ROOT_PASSWORD
EOF
  : >"$sandbox/journal.txt"

  printf '[mysql]\r\npath = %s\r\n' "$(echo "$root" | tr '/' '\\')" >"$root/mysql_path.ini"

  local script
  script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sandbox.sh
  # Stand-in service commands: KorvathMySql maps to this server, every
  # command of every service is journaled. A file named refuse-start in the
  # sandbox folder makes "net start KorvathMySql" leave the server down. A
  # file named hold holding "N command" (for instance "2 start KorvathMySql")
  # makes the N-th run of that command wait, once journaled, until the file
  # is removed: tests use it to stop the program at a known point.
  cat >"$root/tools/net" <<EOF
#!/bin/bash
echo "net \$*" >>"$sandbox/journal.txt"
if [ -e "$sandbox/hold" ]; then
  read -r count held <"$sandbox/hold" || true
  if [ "\$held" = "\$*" ] && [ "\$(grep -cxF "net \$*" "$sandbox/journal.txt")" = "\$count" ]; then
    while [ -e "$sandbox/hold" ]; do sleep 0.1; done
  fi
fi
if [ "\${2:-}" = "KorvathMySql" ]; then
  case "\$1" in
    start) [ -e "$sandbox/refuse-start" ] || "$script" start "$root" >>"$sandbox/net.log" 2>&1 ;;
    stop) "$script" stop "$root" >>"$sandbox/net.log" 2>&1 ;;
  esac
fi
exit 0
EOF
  cat >"$root/tools/taskkill" <<EOF
#!/bin/bash
echo "taskkill \$*" >>"$sandbox/journal.txt"
exit 0
EOF
  # mysqladmin takes an option file first (--defaults-extra-file=...); the
  # stand-in adds this server's address after it and waits for the process
  # to end after a shutdown, as the service would.
  cat >"$mysqldir/bin/mysqladmin.exe" <<EOF
#!/bin/bash
echo "mysqladmin \$*" >>"$sandbox/journal.txt"
first=()
if [ "\${1:-}" != "\${1#--defaults}" ]; then first=("\$1"); shift; fi
pid=\$(cat "$sandbox/mysqld.pid" 2>/dev/null || true)
mariadb-admin "\${first[@]}" --protocol=TCP --host=127.0.0.1 --port=$port "\$@"
status=\$?
if [ "\$status" -eq 0 ] && [ -n "\$pid" ] && [ "\${*: -1}" = "shutdown" ]; then
  # Until it has exited; a zombie the container's init has not reaped yet has.
  while grep -qv '^[^)]*) [ZX] ' "/proc/\$pid/stat" 2>/dev/null; do sleep 0.05; done
fi
exit \$status
EOF
  chmod +x "$root/tools/net" "$root/tools/taskkill" "$mysqldir/bin/mysqladmin.exe"
}

cmd_start() {
  local root
  root=$(cd "$1" && pwd)
  local sandbox="$root/sandbox"
  if [ -n "$(running_server "$sandbox")" ]; then return 0; fi
  # setsid: the server outlives the command that started it, as a service does.
  setsid mariadbd --defaults-file="$sandbox/my.cnf" >>"$sandbox/mysqld.out" 2>&1 </dev/null &
  if [ -n "${FERROWICK_FAULT_KILL_SERVER_DURING_START:-}" ]; then
    kill_during_start "$sandbox" $!
    return 0
  fi
  wait_for_answer "$sandbox/client.cnf" "$sandbox/mysqld.pid" "$sandbox/mysqld.err" $!
}

# The crash tests' fault: the server dies as soon as its ibdata1 exists, so
# on a data folder without InnoDB files while it is still creating them. A
# server that ended by itself first was not killed: the step did not test
# what it says, which the file exited-while-starting tells the test.
kill_during_start() {
  local sandbox=$1 pid=$2 datadir status=0
  datadir=$(sed -n 's/^datadir=//p' "$sandbox/my.cnf")
  for _ in $(seq 1 $((START_TIMEOUT_S * 100))); do
    [ -e "$datadir/ibdata1" ] && break
    alive "$pid" || break
    sleep 0.01
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait_for_exit "$pid"
  wait "$pid" || status=$?
  # 128 + 9: the kill ended it.
  if [ "$status" -ne 137 ]; then
    { echo "the server ended by itself (exit status $status) before it was killed:"
      tail -40 "$sandbox/mysqld.err"; } >"$sandbox/exited-while-starting"
    die "the server ended by itself while starting (exit status $status)"
  fi
}

# Sends the server of the sandbox at $1 the signal $2 (TERM: a clean
# shutdown; KILL: at once, as a crash would) and waits until it has gone.
# A server already gone is stopped, but not killed: one that ended by itself
# must not pass for the crash a test asked for.
end_server() {
  local root
  root=$(cd "$1" && pwd)
  local pid
  pid=$(running_server "$root/sandbox")
  if [ -z "$pid" ]; then
    [ "$2" != KILL ] || die "no server of $root runs: nothing to kill"
    return 0
  fi
  kill -"$2" "$pid"
  wait_for_exit "$pid"
}

cmd_sql() {
  local root
  root=$(cd "$1" && pwd)
  shift
  mariadb --defaults-file="$root/sandbox/client.cnf" "$@"
}

[ $# -ge 2 ] || die "usage: sandbox.sh pristine|create|start|stop|kill|sql <dir> [...]"
command=$1
shift
case "$command" in
  pristine) cmd_pristine "$1" "${2:-}" ;;
  create) [ $# -eq 2 ] || die "usage: sandbox.sh create <root> <pristine>"; cmd_create "$1" "$2" ;;
  start) cmd_start "$1" ;;
  stop) end_server "$1" TERM ;;
  kill) end_server "$1" KILL ;;
  sql) cmd_sql "$@" ;;
  *) die "unknown command $command" ;;
esac
