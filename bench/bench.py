#!/usr/bin/env python3
"""Ferrowick against its floor and a dump and reload, on copies of one data folder.

Usage: bench.py PROFILE [TABLES] [MIB] [ROUNDS]   (run through bench/run.sh)

Builds a bloated sandbox of the profile once (kept under the work folder and
reused while the sizes stay the same), then runs, in alternating order on a
fresh copy of its data folder each time:

  ferrowick  the program, a whole cleaning run;
  floor      the statements the program has to send per table (definition,
             column list, one create with the engine, insert ... select,
             both counts, engine check, drop) from one client session per
             stage, one restart and no waits;
  dump       mariadb-dump with a consistent snapshot, the schemas dropped,
             InnoDB's files deleted, restart, reload with mariadb;
  pdump      the same with two dumps at once (the schemas split in two
             halves) and two loads at once.

FERROWICK_BENCH_PARALLEL (for example "2,3,4") adds a run of the program per
count with the settings file's parallel_copies set to it ("ferrowick-p2"...);
FERROWICK_BENCH_METHODS (for example "ferrowick-p2,pdump") runs only those.
FERROWICK_BENCH_BASELINE names another build folder whose program runs as
"baseline", to measure a change against the program before it.

Every run is checked against what was taken before: the ordered data hash of
every table, its engine and counter, and its definition (`show create table`
less the AUTO_INCREMENT=N option), so a lost index or a changed column type
fails the run as lost rows do. Prints wall time per phase, ratios, the
program's peak memory, ibdata1 after and the peak growth of the data folder.
"""
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANDBOX = os.path.join(REPO, "tools", "sandbox", "sandbox.sh")
SAMPLE = os.path.join(REPO, "tools", "sample", "log-database.txt")
DATA_SUBDIR = os.path.join("MYSQL", "MySQL Server 5.0", "data")
ROW_BYTES = 256  # the average stored row of the bench tables, about

# tables, MiB of rows, schemas
PROFILES = {
    "small": (56, 197, 2),
    "large": (128, 1024, 2),
    "many": (20008, 160, 4),
}

PHASE_LINES = [  # (phase that ends, log line that ends it)
    ("prepare", "| back up all innodb table to myisam table"),
    ("backup", "| StopMysql"),
    ("rebuild", "| ResroteRestInnodbTables"),
    ("restore", "| StartMysqlDepends"),
]


def run(args, **kw):
    return subprocess.run(args, check=True, **kw)


def sandbox(*args):
    run(["bash", SANDBOX, *args], stdout=subprocess.DEVNULL)


def client_cnf(root):
    return os.path.join(root, "sandbox", "client.cnf")


def sql(root, script, *extra):
    """Runs a script in one client session; its tab-separated output."""
    out = run(["mariadb", "--defaults-file=" + client_cnf(root), "-N", "-B", *extra],
              input=script.encode(), stdout=subprocess.PIPE)
    return out.stdout.decode()


def q(name):
    return "`" + name.replace("`", "``") + "`"


def s(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "''") + "'"


def unescape(field):
    """A field of the client's batch output."""
    out, i = [], 0
    while i < len(field):
        if field[i] == "\\" and i + 1 < len(field):
            out.append({"n": "\n", "t": "\t", "0": "\0", "\\": "\\"}.get(field[i + 1], field[i + 1]))
            i += 2
        else:
            out.append(field[i])
            i += 1
    return "".join(out)


def data_dir(root):
    return os.path.join(root, DATA_SUBDIR)


def folder_bytes(path):
    total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            try:
                total += os.lstat(os.path.join(folder, name)).st_blocks * 512
            except FileNotFoundError:
                pass
    return total


class GrowthSampler:
    """Peak size of a folder over its size at the start, sampled."""

    def __init__(self, path, interval):
        self.path, self.interval = path, interval
        self.start = folder_bytes(path)
        self.peak = self.start
        self.stop_flag = threading.Event()
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while not self.stop_flag.wait(self.interval):
            self.peak = max(self.peak, folder_bytes(self.path))

    def growth(self):
        self.stop_flag.set()
        self.thread.join()
        self.peak = max(self.peak, folder_bytes(self.path))
        return self.peak - self.start


# ---------------------------------------------------------------- the data

def schemas(count):
    return ["benchlog%d" % i for i in range(1, count + 1)]


def sample_entries(keyword):
    """The values of one keyword's entries in the sample's description: the
    bench's tables are its own, the shared tablespace is bloated as the
    sample's is."""
    prefix = keyword + " "
    with open(SAMPLE) as f:
        found = [line.rstrip("\n")[len(prefix):] for line in f if line.startswith(prefix)]
    if not found:
        raise RuntimeError("%s has no %s entry" % (SAMPLE, keyword))
    return found


def fill_sql(dbs, tables, mib):
    rows = max(1, mib * 1048576 // (tables * ROW_BYTES))
    yield "use mysql;"
    for db in dbs:
        yield "create database %s;" % q(db)
    for i in range(tables):
        db = dbs[i % len(dbs)]
        t = "%s.%s" % (q(db), q("events_%05d" % i))
        yield ("create table %s (auto_id bigint unsigned not null auto_increment primary key, "
               "logtime datetime not null, source varchar(40) not null, message varchar(400) null, "
               "bytes int not null, key (logtime)) engine=InnoDB;" % t)
        yield ("insert into %s (logtime, source, message, bytes) select '2024-03-01' + interval seq "
               "second, concat('host-', seq %% 17), if(seq %% 13 = 0, null, concat('event ', seq, ' ', "
               "repeat(md5(seq), 1 + seq %% 8))), seq * 7 %% 65536 from seq_1_to_%d;" % (t, rows))
        # Rows deleted leave holes; a counter past the last row must survive.
        yield "delete from %s where auto_id %% 50 = 0;" % t
    # Rows written and deleted again: ibdata1 grows and keeps the space.
    bloat_rows = max(1000, mib * 1048576 // 4 // 300)
    for statement in sample_entries("bloat"):
        yield statement.replace("{schema}", q(dbs[0])).replace("{rows}", str(bloat_rows)) + ";"


def table_definitions(root, listing):
    """Per table ("db.table") a hash of its `show create table`, less the
    AUTO_INCREMENT=N option (the listing compares the counter): a lost index
    or a changed column type shows here, not in the rows."""
    tables = [line.split("\t")[:2] for line in listing.splitlines()]
    out = sql(root, "".join("show create table %s.%s;\n" % (q(unescape(db)), q(unescape(t)))
                            for db, t in tables)).splitlines()
    if len(out) != len(tables):
        raise RuntimeError("show create table gave %d rows for %d tables" % (len(out), len(tables)))
    definitions = {}
    for (db, t), line in zip(tables, out):
        definition = unescape(line.split("\t")[1])
        body_end = definition.rfind("\n) ")
        options = re.sub(r" AUTO_INCREMENT=\d+", "", definition[body_end:])
        text = definition[:body_end] + options
        definitions["%s.%s" % (unescape(db), unescape(t))] = hashlib.sha1(text.encode()).hexdigest()
    return definitions


def data_hash(root, dbs):
    """Ordered data of every table, each table's engine and counter, and
    each table's definition."""
    h = hashlib.sha1()
    listing = sql(root, "select table_schema, table_name, engine, auto_increment from "
                        "information_schema.tables where table_schema in (%s) order by 1, 2;"
                  % ",".join(s(d) for d in dbs))
    h.update(listing.encode())
    for db in dbs:
        dump = subprocess.Popen(
            ["mariadb-dump", "--defaults-file=" + client_cnf(root), "--no-create-info", "--compact",
             "--order-by-primary", "--skip-extended-insert", "--hex-blob", "--skip-dump-date", db],
            stdout=subprocess.PIPE)
        for chunk in iter(lambda: dump.stdout.read(1 << 20), b""):
            h.update(chunk)
        if dump.wait() != 0:
            raise RuntimeError("mariadb-dump of %s failed" % db)
    engines = set(line.split("\t")[2] for line in listing.splitlines())
    return {"data": h.hexdigest(), "tables": len(listing.splitlines()), "engines": sorted(engines),
            "definitions": table_definitions(root, listing)}


def differences(expected, got):
    """What a run changed, in words; empty when nothing."""
    found = []
    if got["data"] != expected["data"] or got["tables"] != expected["tables"]:
        found.append("rows or counters differ (%s, %d tables)" % (got["data"], got["tables"]))
    if got["engines"] != ["InnoDB"]:
        found.append("engines %s" % ", ".join(got["engines"]))
    changed = sorted(name for name in set(expected["definitions"]) | set(got["definitions"])
                     if expected["definitions"].get(name) != got["definitions"].get(name))
    if changed:
        found.append("definitions differ: %s%s" % (", ".join(changed[:5]),
                                                   " and %d more" % (len(changed) - 5)
                                                   if len(changed) > 5 else ""))
    return found


def ibdata1_bytes(root):
    return os.path.getsize(os.path.join(data_dir(root), "ibdata1"))


def own_tmpdir(root):
    """The server's temporary files in a folder of its own: the shared /tmp
    is cleaned by others while a long dump runs."""
    tmpdir = os.path.join(root, "sandbox", "tmp")
    os.makedirs(tmpdir, exist_ok=True)
    with open(os.path.join(root, "sandbox", "my.cnf"), "a") as f:
        f.write("tmpdir=%s\n" % tmpdir)


def stop_and_delete_innodb_files(root):
    sandbox("stop", root)
    for name in os.listdir(data_dir(root)):
        if name.startswith("ibdata") or name.startswith("ib_logfile"):
            os.remove(os.path.join(data_dir(root), name))
    sandbox("start", root)


# ---------------------------------------------------------------- the runs

def run_ferrowick(root, dbs, build, parallel=1):
    port = password = None
    for line in open(os.path.join(root, "sandbox", "sandbox.env")):
        key, _, value = line.strip().partition("=")
        if key == "PORT":
            port = value
        if key == "ROOT_PASSWORD":
            password = value
    inc = os.path.join(root, "zfweb", "inc")
    old = os.umask(0o077)
    with open(os.path.join(inc, "dbinfo.conf"), "w") as f:
        f.write("host=127.0.0.1\nport=%s\nuser=root\npassword=%s\n" % (port, password))
        f.write("filepath=%s\\attach\\\ndbcount=%d\n" % (root.replace("/", "\\"), len(dbs)))
        for i, db in enumerate(dbs):
            f.write("dbname%d=%s\ndbdepict%d=bench %d\n" % (i, db, i, i))
    settings = os.path.join(root, "ferrowick.ini")
    with open(settings, "w") as f:
        if parallel > 1:
            f.write("[cleaning]\nparallel_copies=%d\n" % parallel)
    os.chmod(settings, 0o600)
    os.umask(old)
    open(os.path.join(inc, "innodb_clean"), "w").close()
    bindir = os.path.join(root, "bin")
    shutil.copy2(os.path.join(build, "ferrowick"), os.path.join(bindir, "ferrowick"))
    logdir = os.path.join(bindir, "log")
    shutil.rmtree(logdir, ignore_errors=True)
    env = dict(os.environ, PATH=os.path.join(root, "tools") + ":" + os.environ["PATH"])
    timefile = os.path.join(root, "sandbox", "time.txt")

    started = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", timefile, "./ferrowick"], cwd=bindir,
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The log is read as it grows, from where the last look stopped: read
    # whole on every look, a log of 200,000 lines would keep a core of the
    # benchmark's own busy beside the run it measures.
    seen, summary, log, offset, partial = {}, [], None, 0, b""

    def look(lines, now):
        for l in lines:
            for phase, line in PHASE_LINES:
                if phase not in seen and l.endswith(line):
                    seen[phase] = now
            if "summary:" in l:
                summary.append(l)

    while True:
        done = proc.poll() is not None
        if log is None:
            for folder, _, files in os.walk(logdir):
                for name in files:
                    if name.endswith(".log"):
                        log = os.path.join(folder, name)
        if log is not None:
            with open(log, "rb") as f:
                f.seek(offset)
                chunk = f.read()
            offset += len(chunk)
            lines = (partial + chunk).replace(b"\r", b"").split(b"\n")
            partial = lines.pop()
            look([l.decode(errors="replace") for l in lines], time.monotonic())
        if done:
            break
        time.sleep(0.02)
    look([partial.decode(errors="replace")], time.monotonic())
    ended = time.monotonic()
    if proc.returncode != 0:
        raise RuntimeError("ferrowick exited with %d, log %s" % (proc.returncode, log))
    phases, last = {}, started
    for phase, _ in PHASE_LINES:
        phases[phase] = seen[phase] - last
        last = seen[phase]
    phases["finish"] = ended - last
    # The summary's own figure: from the services' stop to their start.
    stopped = re.search(r"summary: the product's services were stopped for ([0-9.]+) s",
                        "\n".join(summary))
    if stopped is None:
        raise RuntimeError("no time with the services stopped in the log %s" % log)
    phases["stopped"] = float(stopped.group(1))
    peak_kib = 0
    for line in open(timefile):
        if "Maximum resident set size" in line:
            peak_kib = int(line.rsplit(":", 1)[1])
    return phases, peak_kib


def read_definitions(root, tables, with_count):
    """Per table the statements the program reads with: its definition and
    its stored columns (and its row count for a backup copy)."""
    script = []
    for db, t in tables:
        script.append("select '#T', %s, %s;" % (s(db), s(t)))
        if with_count:
            script.append("select '#N', count(*) from %s.%s;" % (q(db), q(t)))
        script.append("show create table %s.%s;" % (q(db), q(t)))
        script.append("select '#C', column_name from information_schema.columns where "
                      "table_schema=%s and table_name=%s order by ordinal_position;" % (s(db), s(t)))
    found = {}
    key = None
    for line in sql(root, "\n".join(script)).splitlines():
        fields = line.split("\t")
        if fields[0] == "#T":
            key = (unescape(fields[1]), unescape(fields[2]))
            found[key] = {"columns": []}
        elif fields[0] == "#C":
            found[key]["columns"].append(unescape(fields[1]))
        elif fields[0] != "#N":
            found[key]["definition"] = unescape(fields[1])
    return found


def copy_statements(db, source, destination, definition, columns, engine):
    head = "CREATE TABLE %s (" % q(source)
    body_end = definition.rfind("\n) ")
    options = definition[body_end + 3:].replace("ENGINE=InnoDB", "ENGINE=" + engine).replace(
        "ENGINE=MyISAM", "ENGINE=" + engine)
    cols = ",".join(q(c) for c in columns)
    src, dst = "%s.%s" % (q(db), q(source)), "%s.%s" % (q(db), q(destination))
    return [
        "create table %s (%s %s;" % (dst, definition[len(head):body_end + 2], options),
        "insert into %s (%s) select %s from %s;" % (dst, cols, cols, src),
        "select '#K', (select count(*) from %s), (select count(*) from %s);" % (src, dst),
    ]


def floor_stage(root, dbs, backup):
    prefix = "tobakmyisam"
    where = ("engine='InnoDB' and table_name not like 'tobakmyisam%%'" if backup
             else "table_name like 'tobakmyisam%%'")
    listing = sql(root, "select table_schema, table_name from information_schema.tables where "
                        "table_schema in (%s) and %s;" % (",".join(s(d) for d in dbs), where))
    tables = [tuple(unescape(f) for f in line.split("\t")) for line in listing.splitlines()]
    found = read_definitions(root, tables, with_count=not backup)
    script = []
    for db, t in tables:
        destination = prefix + t if backup else t[len(prefix):]
        engine = "MyISAM" if backup else "InnoDB"
        script += copy_statements(db, t, destination, found[(db, t)]["definition"],
                                  found[(db, t)]["columns"], engine)
        if not backup:
            script.append("select '#E', engine from information_schema.tables where "
                          "table_schema=%s and table_name=%s;" % (s(db), s(destination)))
        script.append("drop table %s.%s;" % (q(db), q(t)))
    for line in sql(root, "\n".join(script)).splitlines():
        fields = line.split("\t")
        if fields[0] == "#K" and fields[1] != fields[2]:
            raise RuntimeError("floor: a copy holds %s rows, its source %s" % (fields[2], fields[1]))


def run_floor(root, dbs):
    phases, t = {}, time.monotonic()
    floor_stage(root, dbs, backup=True)
    phases["backup"] = time.monotonic() - t
    t = time.monotonic()
    stop_and_delete_innodb_files(root)
    phases["rebuild"] = time.monotonic() - t
    t = time.monotonic()
    floor_stage(root, dbs, backup=False)
    phases["restore"] = time.monotonic() - t
    return phases, 0


def run_dump(root, dbs, work, parts=1):
    """Dump and reload with the server's own clients, `parts` of them at once,
    each on its share of the schemas."""
    shares = [share for share in (dbs[i::parts] for i in range(parts)) if share]
    files = [os.path.join(work, "dump-%d.sql" % i) for i in range(len(shares))]

    def at_once(commands):
        procs = [subprocess.Popen(args, stdin=stdin, stdout=stdout) for args, stdin, stdout in commands]
        for p in procs:
            if p.wait() != 0:
                raise RuntimeError("%s failed" % p.args[0])

    phases, t = {}, time.monotonic()
    outs = [open(f, "wb") for f in files]
    at_once([(["mariadb-dump", "--defaults-file=" + client_cnf(root), "--single-transaction",
               "--quick", "--databases", *share], None, out) for share, out in zip(shares, outs)])
    for out in outs:
        out.close()
    phases["dump"] = time.monotonic() - t
    t = time.monotonic()
    sql(root, "".join("drop database %s;" % q(db) for db in dbs))
    stop_and_delete_innodb_files(root)
    phases["rebuild"] = time.monotonic() - t
    t = time.monotonic()
    ins = [open(f, "rb") for f in files]
    at_once([(["mariadb", "--defaults-file=" + client_cnf(root)], dump, None) for dump in ins])
    for dump in ins:
        dump.close()
    phases["reload"] = time.monotonic() - t
    for f in files:
        os.remove(f)
    return phases, 0


# ---------------------------------------------------------------- the driver

def mib(n):
    return "%.1f MiB" % (n / 1048576.0)


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in PROFILES:
        sys.exit("usage: bench/run.sh small|large|many [TABLES] [MIB] [ROUNDS]")
    profile = sys.argv[1]
    tables, size, db_count = PROFILES[profile]
    if len(sys.argv) > 2:
        tables = int(sys.argv[2])
    if len(sys.argv) > 3:
        size = int(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    build = os.environ.get("FERROWICK_BUILD", os.path.join(REPO, "build", "linux"))
    work = os.path.join(os.environ.get("FERROWICK_BENCH", os.path.join(REPO, "bench", "work")),
                        "%s-%d-%d" % (profile, tables, size))
    dbs = schemas(db_count)
    os.makedirs(work, exist_ok=True)
    pristine = os.path.join(work, "pristine")
    sandbox("pristine", pristine)

    master = os.path.join(work, "master")
    # Rows, counters and definitions as the sandbox was built; a work folder
    # without this file is built anew.
    expected_file = os.path.join(work, "expected.json")
    if not os.path.exists(expected_file):
        print("== building the %s sandbox: %d tables, %d MiB of rows" % (profile, tables, size),
              flush=True)
        shutil.rmtree(master, ignore_errors=True)
        sandbox("create", master, pristine)
        own_tmpdir(master)
        sandbox("start", master)
        try:
            t = time.monotonic()
            sql(master, "\n".join(fill_sql(dbs, tables, size)))
            # Hashed as every run will see it: after a restart.
            sandbox("stop", master)
            sandbox("start", master)
            expected = data_hash(master, dbs)
            print("   filled in %.0f s, ibdata1 %s" % (time.monotonic() - t,
                                                      mib(ibdata1_bytes(master))), flush=True)
        finally:
            sandbox("stop", master)
        with open(expected_file, "w") as f:
            json.dump(expected, f)
    with open(expected_file) as f:
        expected = json.load(f)

    methods = {"ferrowick": lambda root: run_ferrowick(root, dbs, build),
               "floor": lambda root: run_floor(root, dbs),
               "dump": lambda root: run_dump(root, dbs, work),
               "pdump": lambda root: run_dump(root, dbs, work, parts=2)}
    for count in filter(None, os.environ.get("FERROWICK_BENCH_PARALLEL", "").split(",")):
        methods["ferrowick-p" + count] = (
            lambda root, n=int(count): run_ferrowick(root, dbs, build, parallel=n))
    baseline = os.environ.get("FERROWICK_BENCH_BASELINE")
    if baseline:
        methods["baseline"] = lambda root: run_ferrowick(root, dbs, baseline)
    chosen = os.environ.get("FERROWICK_BENCH_METHODS")
    if chosen:
        methods = {m: methods[m] for m in chosen.split(",")}
    order = list(methods)
    results = {m: [] for m in methods}
    interval = 1.0 if tables > 2000 else 0.25
    for r in range(rounds):
        for method in order[r % len(order):] + order[:r % len(order)]:
            root = os.path.join(work, "run-" + method)
            if not os.path.exists(os.path.join(root, "sandbox", "sandbox.env")):
                sandbox("create", root, pristine)
                own_tmpdir(root)
            shutil.rmtree(data_dir(root))
            shutil.copytree(data_dir(master), data_dir(root), symlinks=True)
            # The fresh copy goes to disk before the run: a method that syncs
            # would otherwise pay for writing it, one that never syncs not.
            os.sync()
            sandbox("start", root)
            try:
                sampler = GrowthSampler(data_dir(root), interval)
                t = time.monotonic()
                phases, peak_kib = methods[method](root)
                total = time.monotonic() - t
                # A dump and reload, and the floor, keep the product down for
                # their whole run.
                downtime = phases.pop("stopped", total)
                growth = sampler.growth()
                got = data_hash(root, dbs)
                changes = differences(expected, got)
                if changes:
                    raise RuntimeError("%s: after the run, %s" % (method, "; ".join(changes)))
                after = ibdata1_bytes(root)
            finally:
                sandbox("stop", root)
            results[method].append((total, phases, peak_kib, after, growth, downtime))
            print("   round %d %-9s %6.1f s  stopped %.1f s  %s" % (
                r + 1, method, total, downtime,
                "  ".join("%s %.1f" % kv for kv in phases.items())),
                flush=True)

    print()
    print("== %s: %d tables, %d MiB of rows, %d round(s), medians; every run's rows, counters "
          "and definitions checked" % (profile, tables, size, rounds))
    median = {m: statistics.median(x[0] for x in results[m]) for m in methods}
    for m in methods:
        phase_names = list(results[m][0][1])
        phases = "  ".join("%s %.1f s" % (p, statistics.median(x[1][p] for x in results[m]))
                           for p in phase_names)
        peak = max(x[2] for x in results[m])
        ratios = "".join("  %.2fx %s" % (median[m] / median[ref], ref)
                         for ref in ("floor", "dump", "pdump") if ref in median)
        stopped = statistics.median(x[5] for x in results[m])
        print("%-13s %7.1f s  services stopped %.1f s%s   ibdata1 after %s  peak growth %s%s"
              % (m, median[m], stopped, ratios,
                 mib(max(x[3] for x in results[m])), mib(max(x[4] for x in results[m])),
                 "  peak memory %.1f MiB" % (peak / 1024.0) if peak else ""))
        print("          %s" % phases)


if __name__ == "__main__":
    main()
