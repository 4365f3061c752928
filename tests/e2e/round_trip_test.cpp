// Whole cleanings by the real program that look at what a table is made of
// beyond its rows: invisible and generated columns, an auto_id of 0 and the
// auto_increment counter through both engines; a key MyISAM refuses; a lock
// that outlasts the configured wait; a name that needs escaping under the
// server's NO_BACKSLASH_ESCAPES; partitioned tables, whose copies keep a set
// of files per partition. Each case runs in a sandbox of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/sql_quote.h"
#include "tests/support/program_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

// The log database every case cleans.
constexpr const char kLogDb[] = "logdb1";

std::string Text(const std::string& value) { return "'" + EscapeText(value) + "'"; }

std::string Name(const std::string& schema, const std::string& table) {
  return QuoteName(schema) + "." + QuoteName(table);
}

std::string TableIs(const std::string& schema, const std::string& table) {
  return " where table_schema = " + Text(schema) + " and table_name = " + Text(table);
}

// What a table is made of, as the catalogue and its rows show it.
struct TableShape {
  std::string engine;
  std::string hash;
  std::string columns;  // name, type, extra, generation expression, default, nullability
  std::string keys;     // index, column, prefix length, uniqueness
  std::string counter;  // the next auto_increment value, "NULL" without one
};

TableShape ShapeOf(SandboxSql& sql, const std::string& schema, const std::string& table) {
  TableShape shape;
  shape.engine = sql.Engine(schema, table);
  shape.hash = sql.DataHash(schema, table);
  shape.columns = sql.Scalar(
      "select group_concat(concat_ws('|', column_name, column_type, extra, "
      "ifnull(generation_expression, '-'), ifnull(column_default, '-'), is_nullable) "
      "order by ordinal_position separator ';') as c from information_schema.columns" +
      TableIs(schema, table));
  shape.keys = sql.Scalar(
      "select group_concat(concat_ws('|', index_name, column_name, ifnull(sub_part, '-'), "
      "non_unique) order by index_name, seq_in_index separator ';') as k "
      "from information_schema.statistics" +
      TableIs(schema, table));
  shape.counter = sql.Scalar("select auto_increment as a from information_schema.tables" +
                             TableIs(schema, table));
  return shape;
}

// Everything but the engine, which a cleaning may change on purpose.
void ExpectSameMakeUp(const TableShape& before, const TableShape& after, const std::string& name) {
  EXPECT_EQ(after.hash, before.hash) << name;
  EXPECT_EQ(after.columns, before.columns) << name;
  EXPECT_EQ(after.keys, before.keys) << name;
  EXPECT_EQ(after.counter, before.counter) << name;
}

// The run's error lines, to show with a failed expectation.
std::string ErrorLines(const std::vector<LogLine>& lines) {
  std::string text;
  for (const LogLine& line : lines) {
    if (line.level == 'E') text += "\n  E " + line.message;
  }
  return text;
}

// How many copies under the backup prefix the log shows made before the
// first statement that names the refused copy.
int CopiesMadeBefore(const std::vector<LogLine>& lines, const std::string& refused) {
  int made = 0;
  for (const LogLine& line : lines) {
    if (line.message.find(refused) != std::string::npos) break;
    made += line.level == 'T' && line.message.rfind("{create table ", 0) == 0 &&
                    line.message.find(".`tobakmyisam") != std::string::npos
                ? 1
                : 0;
  }
  return made;
}

// A table a case checks after the run, and the engine the run must leave
// it in.
struct Expected {
  std::string schema;
  std::string table;
  std::string engine;
};

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(installation_.StartServer()); }

  // A log database; its LogMid table gives the server an update date
  // (20100110) and lies after every day table of an older layout.
  void CreateLogDatabase() {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.Exec(std::string("create database ") + kLogDb)) << sql.lastError();
    CreatePlainTable(kLogDb, "ALogMid_20100110", "innodb", 4);
  }

  void CreatePlainTable(const std::string& schema, const std::string& table,
                        const std::string& engine, int rows) {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.Exec("create table " + Name(schema, table) +
                         " (auto_id int not null primary key, msg varchar(60)) engine=" + engine))
        << sql.lastError();
    for (int id = 1; id <= rows; ++id) {
      // Quotes and backslashes in the data must come back as they were.
      ASSERT_TRUE(sql.Exec("insert into " + Name(schema, table) + " values (" + std::to_string(id) +
                           ", " + Text(table + " it's C:\\row " + std::to_string(id)) + ")"))
          << sql.lastError();
    }
  }

  void RequestCleaning() {
    installation_.WriteDbInfo({kLogDb}, WindowsPath(installation_.root() + "/attach/"));
    installation_.RequestCleaning();
  }

  void Remember(const std::vector<Expected>& tables) {
    SandboxSql sql = installation_.Sql();
    for (const Expected& table : tables) {
      before_.push_back(ShapeOf(sql, table.schema, table.table));
      ASSERT_FALSE(before_.back().engine.empty()) << table.table;
    }
    expected_ = tables;
  }

  // Every remembered table under its own name, made up as before, in the
  // expected engine; nothing left under a conversion prefix.
  void ExpectEveryTableWhole() {
    SandboxSql sql = installation_.Sql();
    for (size_t i = 0; i < expected_.size(); ++i) {
      const std::string name = expected_[i].schema + "." + expected_[i].table;
      TableShape after = ShapeOf(sql, expected_[i].schema, expected_[i].table);
      EXPECT_EQ(after.engine, expected_[i].engine) << name;
      ExpectSameMakeUp(before_[i], after, name);
    }
    EXPECT_EQ(sql.Scalar("select group_concat(table_schema, '.', table_name) as n from "
                         "information_schema.tables where table_name like 'tobakmyisam%' or "
                         "table_name like 'totmpmyisam%'"),
              "NULL");
  }

  void ExpectFlags(bool present) {
    EXPECT_EQ(fs::exists(installation_.requestFlag()), present);
    EXPECT_EQ(fs::exists(installation_.cleaningFlag()), present);
  }

  // No service was stopped: a run that fails before MySQL stops must leave
  // MySQL and everything that depends on it running.
  void ExpectNoServiceStopped() {
    for (const std::string& line : installation_.JournalLines()) {
      EXPECT_NE(line.rfind("net stop", 0), 0u) << line;
      EXPECT_NE(line.rfind("taskkill", 0), 0u) << line;
    }
  }

  // Every service the run stopped was started again, and MySQL itself was
  // never stopped: the failure came before that.
  void ExpectServicesBackWithMysqlNeverStopped() {
    const std::vector<std::string> journal = installation_.JournalLines();
    for (auto line = journal.begin(); line != journal.end(); ++line) {
      EXPECT_NE(*line, "net stop KorvathMySql");
      if (line->rfind("net stop ", 0) != 0) continue;
      const std::string start = "net start " + line->substr(9);
      EXPECT_NE(std::find(line, journal.end(), start), journal.end()) << *line;
    }
  }

  int Run() {
    int code = installation_.Run();
    lines_ = LastRunLines(installation_);
    return code;
  }

  SandboxInstallation installation_{FERROWICK_BINARY};
  std::vector<Expected> expected_;
  std::vector<TableShape> before_;
  std::vector<LogLine> lines_;
};

// A table with an invisible column, a virtual and a stored generated
// column, a row whose auto_id is 0 and a counter above its largest auto_id.
void CreateRichTable(SandboxSql& sql, const std::string& schema, const std::string& table) {
  const std::string name = Name(schema, table);
  ASSERT_TRUE(sql.ExecScript({
      "create table " + name +
          " (auto_id int not null auto_increment primary key, msg varchar(40),"
          " secret int invisible default 7, doubled int as (auto_id * 2) virtual,"
          " tagged varchar(50) as (concat(msg, '!')) stored) engine=innodb",
      // An auto_id of 0 stays 0 only under this mode; otherwise the server
      // hands the row the next counter value.
      "set session sql_mode = 'NO_AUTO_VALUE_ON_ZERO'",
      // The invisible column never holds its default: a copy that leaves it
      // out shows.
      "insert into " + name +
          " (auto_id, msg, secret) values (0, 'zero', 1), (1, 'one', null), (2, null, 3),"
          " (3, 'it''s', 4), (40, 'gone', 5)",
      "delete from " + name + " where auto_id = 40",
  })) << sql.lastError();
}

TEST_F(RoundTripTest, InvisibleAndGeneratedColumnsZeroIdsAndCountersComeBackWhole) {
  CreateLogDatabase();
  SandboxSql sql = installation_.Sql();
  // One goes through the backup and back to InnoDB, one to MyISAM for good.
  const std::vector<Expected> tables = {
      {kLogDb, "events", "innodb"},
      {kLogDb, "UserName", "myisam"},
      {kLogDb, "ALogMid_20100110", "innodb"},
  };
  for (const char* table : {"events", "UserName"}) {
    CreateRichTable(sql, kLogDb, table);
    // The fixture holds what it must for the checks to mean something.
    ASSERT_EQ(sql.Scalar("select count(*) as n from " + Name(kLogDb, table) + " where auto_id = 0"),
              "1");
    const long long largest =
        std::stoll(sql.Scalar("select max(auto_id) as m from " + Name(kLogDb, table)));
    const TableShape shape = ShapeOf(sql, kLogDb, table);
    ASSERT_GT(std::stoll(shape.counter), largest + 1) << table;
    for (const char* extra : {"|INVISIBLE|", "|VIRTUAL GENERATED|", "|STORED GENERATED|"}) {
      ASSERT_NE(shape.columns.find(extra), std::string::npos) << table << ": " << shape.columns;
    }
  }
  Remember(tables);
  RequestCleaning();

  EXPECT_EQ(Run(), 0) << ErrorLines(lines_);

  ExpectFlags(false);
  EXPECT_EQ(CountMessage(lines_, "success clean innodb, exit(0)"), 1);
  ExpectEveryTableWhole();
}

TEST_F(RoundTripTest, KeyMyisamRefusesIsRefusedBeforeAnyCopyWithEveryTableWhole) {
  CreateLogDatabase();
  SandboxSql sql = installation_.Sql();
  // Other InnoDB tables come first, in another schema and before it by
  // name: none of them gets a copy either.
  ASSERT_TRUE(sql.Exec("create database aaa_first")) << sql.lastError();
  CreatePlainTable("aaa_first", "alpha", "innodb", 3);
  CreatePlainTable("aaa_first", "beta", "innodb", 2);
  CreatePlainTable(kLogDb, "alpha_notes", "innodb", 3);
  CreatePlainTable(kLogDb, "archive", "myisam", 2);
  // 400 characters of four bytes: 1600 bytes of key, over MyISAM's 1000.
  ASSERT_TRUE(sql.ExecScript({
      "create table logdb1.wide_key_table (k varchar(400) character set utf8mb4 primary key, "
      "v int) engine=innodb",
      "insert into logdb1.wide_key_table values ('first', 1), ('second', 2), (repeat('x', 400), 3)",
  })) << sql.lastError();
  Remember({
      {"aaa_first", "alpha", "innodb"},
      {"aaa_first", "beta", "innodb"},
      {kLogDb, "ALogMid_20100110", "innodb"},
      {kLogDb, "alpha_notes", "innodb"},
      {kLogDb, "archive", "myisam"},
      {kLogDb, "wide_key_table", "innodb"},
  });
  ASSERT_EQ(before_.back().keys, "PRIMARY|k|-|0");
  RequestCleaning();

  EXPECT_EQ(Run(), 1) << ErrorLines(lines_);

  ExpectFlags(true);
  EXPECT_EQ(CountMessage(lines_, "InnoDB tables that would not come back unchanged from their "
                                 "MyISAM copy: logdb1.wide_key_table (1071: Specified key was "
                                 "too long; max key length is 1000 bytes)"),
            1);
  EXPECT_EQ(CopiesMadeBefore(lines_, "`tobakmyisamwide_key_table`"), 0);
  EXPECT_EQ(CountMessage(lines_, "the server can't be cleaned safely, cleaning refused"), 1);
  EXPECT_EQ(CountMessage(lines_, "fail to clean innodb, exit(1)"), 1);
  ExpectEveryTableWhole();
  ExpectServicesBackWithMysqlNeverStopped();
}

// The definition the server shows, without the counter a cleaning may move.
std::string DefinitionWithoutCounter(SandboxSql& sql, const std::string& schema,
                                     const std::string& table) {
  RecordSet records = sql.Query("show create table " + Name(schema, table));
  if (records.empty()) return std::string();
  return std::regex_replace(records[0]["Create Table"], std::regex(" AUTO_INCREMENT=[0-9]+"), "");
}

// Each partition (or subpartition) by name with its rows: "p0=3;p1=2".
std::string RowsPerPartition(SandboxSql& sql, const std::string& schema,
                             const std::string& table) {
  RecordSet partitions = sql.Query(
      "select ifnull(subpartition_name, partition_name) as leaf from information_schema.partitions" +
      TableIs(schema, table) + " order by partition_ordinal_position, subpartition_ordinal_position");
  std::string rows;
  for (RecordRow& partition : partitions) {
    const std::string leaf = partition["leaf"];
    if (!rows.empty()) rows += ";";
    rows += leaf + "=" +
            sql.Scalar("select count(*) as n from " + Name(schema, table) + " partition (" +
                       QuoteName(leaf) + ")");
  }
  return rows;
}

TEST_F(RoundTripTest, PartitionedTablesComeBackWithTheirPartitionsAndRows) {
  CreateLogDatabase();
  SandboxSql sql = installation_.Sql();
  // A name the server encodes for its files ("ranged@002dnotes#P#p0.MYD"),
  // and a range of days cut into hash subpartitions.
  const std::string ranged = "ranged-notes";
  const std::string split = "split_days";
  ASSERT_TRUE(sql.ExecScript({
      "create table " + Name(kLogDb, ranged) +
          " (auto_id int not null auto_increment primary key, msg varchar(60)) engine=innodb"
          " partition by range (auto_id) (partition p0 values less than (10),"
          " partition p1 values less than (100), partition p2 values less than maxvalue)",
      "insert into " + Name(kLogDb, ranged) +
          " values (1, 'one'), (2, 'it''s'), (15, 'fifteen'), (150, 'C:\\row'), (151, null)",
      "create table " + Name(kLogDb, split) +
          " (auto_id int not null auto_increment, day int not null, msg varchar(60),"
          " primary key (auto_id, day)) engine=innodb"
          " partition by range (day) subpartition by hash (auto_id) subpartitions 2"
          " (partition p2009 values less than (20100101), partition p2010 values less than maxvalue)",
      "insert into " + Name(kLogDb, split) +
          " values (1, 20091231, 'a'), (2, 20091230, 'b'), (3, 20100105, 'c'), (4, 20100106, 'd')",
  })) << sql.lastError();
  const std::vector<std::string> partitioned = {ranged, split};
  std::vector<std::string> definitions;
  std::vector<std::string> rows;
  for (const std::string& table : partitioned) {
    definitions.push_back(DefinitionWithoutCounter(sql, kLogDb, table));
    rows.push_back(RowsPerPartition(sql, kLogDb, table));
    // Rows in every partition, so that every partition's files hold some.
    ASSERT_EQ(rows.back().find("=0"), std::string::npos) << table << ": " << rows.back();
  }
  ASSERT_EQ(rows[0], "p0=2;p1=1;p2=2");
  ASSERT_EQ(rows[1], "p2009sp0=1;p2009sp1=1;p2010sp0=1;p2010sp1=1");
  Remember({
      {kLogDb, "ALogMid_20100110", "innodb"},
      {kLogDb, ranged, "innodb"},
      {kLogDb, split, "innodb"},
  });
  RequestCleaning();

  EXPECT_EQ(Run(), 0) << ErrorLines(lines_);

  ExpectFlags(false);
  EXPECT_EQ(CountMessage(lines_, "success clean innodb, exit(0)"), 1);
  ExpectEveryTableWhole();
  // The run restarted the server: a new session.
  SandboxSql after = installation_.Sql();
  for (size_t i = 0; i < partitioned.size(); ++i) {
    EXPECT_EQ(DefinitionWithoutCounter(after, kLogDb, partitioned[i]), definitions[i]);
    EXPECT_EQ(RowsPerPartition(after, kLogDb, partitioned[i]), rows[i]) << partitioned[i];
  }
}

// Tables of every column type and table option MyISAM can hold, with
// names the server must quote: each one's definition (less the counter)
// and rows come back exactly.
struct RichDefinition {
  std::string table;
  std::string columns;  // the body of the create statement
  std::string options;  // after the closing parenthesis, engine=innodb included
  std::vector<std::string> rows;  // values lists
};

const RichDefinition kRichDefinitions[] = {
    {"numbers at limits",
     "auto_id bigint unsigned not null auto_increment primary key, tiny tinyint, small smallint,"
     " medium mediumint unsigned, big bigint, exact decimal(65,30), bits bit(64), f float,"
     " d double, y year",
     "engine=innodb",
     {"(1, -128, -32768, 16777215, -9223372036854775808, "
      "'99999999999999999999999999999999999.999999999999999999999999999999', b'1010', "
      "-1.5e38, 2.2250738585072014e-308, 1901)",
      "(18446744073709551614, 127, 32767, 0, 9223372036854775807, "
      "'-0.000000000000000000000000000001', b'1111111111111111111111111111111111111111111111111111111111111111', "
      "null, null, 2155)"}},
    {"times-and-zero-dates",
     "auto_id int not null auto_increment primary key, d date, dt datetime(6), t time(3),"
     " changed timestamp not null default current_timestamp on update current_timestamp",
     "engine=innodb comment='holds ENGINE=MyISAM in its comment'",
     {"(1, '0000-00-00', '0000-00-00 00:00:00', '-838:59:59.000', '2010-01-01 00:00:00')",
      "(2, '9999-12-31', '2010-01-05 12:34:56.789012', '12:00:00.5', '2038-01-19 03:14:07')"}},
    {"texts.and%bytes",
     "auto_id int not null auto_increment primary key,"
     " u varchar(200) character set utf8mb4 collate utf8mb4_unicode_ci, l text character set latin1,"
     " b varbinary(64), fixed binary(8), blobbed longblob, e enum('a','b','c'),"
     " s set('x','y','z'), j json, fulltext key words (u)",
     "engine=innodb default charset=utf8mb4",
     {"(1, 'caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE5\xBF\x97', 'Gr\xFC\xDF' , 0x00ff00, 0x0001, "
      "repeat(0x00ab, 524288), 'b', 'x,z', '{\"k\": [1, null, \"v\"]}')",
      "(2, '', null, '', null, '', null, '', null)"}},
    {"`places` and checks",
     "auto_id int not null auto_increment primary key, spot point not null, n int,"
     " spatial key spots (spot), constraint positive check (n > 0)",
     "engine=innodb",
     {"(1, point(1, 2), 5)", "(2, point(-180, 90), 1)"}},
    {"no key duplicates",
     "msg varchar(20), n int",
     "engine=innodb",
     {"('same', 1)", "('same', 1)", "(null, null)", "(null, null)"}},
};

TEST_F(RoundTripTest, EveryColumnTypeAndOptionComesBackWithItsDefinition) {
  CreateLogDatabase();
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.Exec("set session sql_mode = ''")) << sql.lastError();
  std::vector<Expected> tables = {{kLogDb, "ALogMid_20100110", "innodb"}};
  std::vector<std::string> definitions;
  for (const RichDefinition& rich : kRichDefinitions) {
    ASSERT_TRUE(sql.Exec("create table " + Name(kLogDb, rich.table) + " (" + rich.columns + ") " +
                         rich.options))
        << rich.table << ": " << sql.lastError();
    for (const std::string& row : rich.rows) {
      ASSERT_TRUE(sql.Exec("insert into " + Name(kLogDb, rich.table) + " values " + row))
          << rich.table << ": " << sql.lastError();
    }
    ASSERT_EQ(sql.RowCount(kLogDb, rich.table), static_cast<long long>(rich.rows.size()))
        << rich.table;
    definitions.push_back(DefinitionWithoutCounter(sql, kLogDb, rich.table));
    tables.push_back({kLogDb, rich.table, "innodb"});
  }
  Remember(tables);
  RequestCleaning();

  EXPECT_EQ(Run(), 0) << ErrorLines(lines_);

  ExpectEveryTableWhole();
  SandboxSql after = installation_.Sql();
  for (size_t i = 0; i < definitions.size(); ++i) {
    EXPECT_EQ(DefinitionWithoutCounter(after, kLogDb, kRichDefinitions[i].table), definitions[i]);
  }
}

// How a second session keeps the program's statement on oprlog waiting.
struct LockHold {
  const char* name;
  std::vector<std::string> take;
  const char* release;
};

void PrintTo(const LockHold& hold, std::ostream* out) { *out << hold.name; }

// A second session holding a lock until it goes, whatever the test found.
class HeldLock {
 public:
  HeldLock(const SandboxInstallation& installation, const LockHold& hold)
      : sql_(installation.Sql()), release_(hold.release), taken_(sql_.ExecScript(hold.take)) {}
  ~HeldLock() { sql_.Exec(release_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  bool taken() const { return taken_; }
  std::string lastError() const { return sql_.lastError(); }

 private:
  SandboxSql sql_;
  std::string release_;
  bool taken_;
};

class RoundTripLockWaitTest : public RoundTripTest,
                              public ::testing::WithParamInterface<LockHold> {};

constexpr unsigned kLockWaitSeconds = 3;
// Well under InnoDB's own default wait of 50 seconds: a session that kept
// the server's waits would overrun it.
constexpr std::chrono::seconds kRunLimit{30};

TEST_P(RoundTripLockWaitTest, StatementGivesUpAfterTheSettingAndNothingIsLost) {
  CreateLogDatabase();
  CreatePlainTable(kLogDb, "events", "innodb", 3);
  // A fixed-name table, which the per-database work would convert to MyISAM.
  CreatePlainTable(kLogDb, "oprlog", "innodb", 5);
  Remember({
      {kLogDb, "ALogMid_20100110", "innodb"},
      {kLogDb, "events", "innodb"},
      {kLogDb, "oprlog", "innodb"},
  });
  const std::string settings = installation_.root() + "/ferrowick.ini";
  std::ofstream(settings) << "[cleaning]\r\nlock_wait_seconds=" << kLockWaitSeconds << "\r\n";
  fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
  RequestCleaning();

  int code;
  std::chrono::steady_clock::duration took;
  {
    HeldLock lock(installation_, GetParam());
    ASSERT_TRUE(lock.taken()) << lock.lastError();
    const auto start = std::chrono::steady_clock::now();
    code = WaitAtMost(installation_.Start(), kRunLimit);
    took = std::chrono::steady_clock::now() - start;
  }
  lines_ = LastRunLines(installation_);

  EXPECT_EQ(code, 1) << "ran " << std::chrono::duration_cast<std::chrono::seconds>(took).count()
                     << " s" << ErrorLines(lines_);
  // It waited the setting's time, not less.
  EXPECT_GE(took, std::chrono::seconds(kLockWaitSeconds));
  const std::string seconds = std::to_string(kLockWaitSeconds) + " seconds";
  EXPECT_EQ(CountMessage(lines_, "lock waits end after " + seconds), 1);
  EXPECT_EQ(
      CountMessage(lines_, "a lock wait ran out after " + seconds + ", the statement was given up"),
      1);
  EXPECT_EQ(CountMessage(lines_, "Can't convert table fixed name(oprlog) from innodb to myisam!"),
            1);
  EXPECT_EQ(CountMessage(lines_, "fail to clean innodb, exit(1)"), 1);
  ExpectFlags(true);
  ExpectNoServiceStopped();
  ExpectEveryTableWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Locks, RoundTripLockWaitTest,
    ::testing::Values(
        // The table's metadata lock: lock_wait_timeout bounds the wait.
        LockHold{"table_lock", {"lock tables logdb1.oprlog write"}, "unlock tables"},
        // Its rows' locks: innodb_lock_wait_timeout bounds the wait.
        LockHold{
            "row_lock", {"start transaction", "update logdb1.oprlog set msg = msg"}, "rollback"}),
    [](const ::testing::TestParamInfo<LockHold>& info) { return std::string(info.param.name); });

// The server's global sql_mode for a run: "" keeps the server's own.
struct ServerMode {
  const char* name;
  const char* sqlMode;
};

void PrintTo(const ServerMode& mode, std::ostream* out) { *out << mode.name; }

class RoundTripBackslashNameTest : public RoundTripTest,
                                   public ::testing::WithParamInterface<ServerMode> {};

TEST_P(RoundTripBackslashNameTest, LeftoverPartialCopyGoesAndTheTableKeepsItsRows) {
  CreateLogDatabase();
  CreatePlainTable(kLogDb, "a\\b", "innodb", 5);
  SandboxSql sql = installation_.Sql();
  // What a stopped conversion leaves: a MyISAM copy filled only in part.
  const std::string table = Name(kLogDb, "a\\b");
  const std::string copy = Name(kLogDb, "totmpmyisama\\b");
  ASSERT_TRUE(sql.ExecScript({
      "create table " + copy + " like " + table,
      "alter table " + copy + " engine=myisam",
      "insert into " + copy + " select * from " + table + " where auto_id <= 2",
  })) << sql.lastError();
  Remember({
      {kLogDb, "ALogMid_20100110", "innodb"},
      {kLogDb, "a\\b", "innodb"},
  });
  const std::string mode = GetParam().sqlMode;
  if (!mode.empty()) {
    ASSERT_TRUE(sql.Exec("set global sql_mode = '" + mode + "'")) << sql.lastError();
  }
  ASSERT_EQ(
      sql.Scalar("select @@global.sql_mode as m").find("NO_BACKSLASH_ESCAPES") != std::string::npos,
      !mode.empty());
  RequestCleaning();

  EXPECT_EQ(Run(), 0) << ErrorLines(lines_);

  ExpectFlags(false);
  EXPECT_EQ(CountMessage(lines_, "success clean innodb, exit(0)"), 1);
  ExpectEveryTableWhole();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RoundTripBackslashNameTest,
    ::testing::Values(ServerMode{"no_backslash_escapes", "NO_BACKSLASH_ESCAPES"},
                      ServerMode{"server_default", ""}),
    [](const ::testing::TestParamInfo<ServerMode>& info) { return std::string(info.param.name); });

}  // namespace
