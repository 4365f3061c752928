// Servers the cleaning must refuse, each on a sandbox of its own (what a
// check refuses for would make every other check of a shared server refuse
// too). Through the real program: the run fails before anything moves, and
// every table keeps its place, engine and rows. In-process: InnoDB's file
// settings, which need a server started with options of its own, and a
// server whose files all lie where the cleaning renews them, which passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

// A reason to refuse, built on top of the log database.
struct Refusal {
  const char* name;
  std::vector<std::string> statements;
  // The E line that names the reason.
  std::string line;
  // dbinfo.conf names an account granted only on the log database.
  bool logDatabaseAccount;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

const std::string kLongName(54, 'L');

const Refusal kRefusals[] = {
    {"account_sees_only_the_log_database",
     {"create database otherdb",
      "create table otherdb.keep_me (id int primary key, v varchar(20)) engine=innodb",
      "insert into otherdb.keep_me values (1, 'only copy'), (2, 'of these rows')",
      "create user 'logonly'@'127.0.0.1' identified by 'logonly-pw'",
      "grant all on logdb1.* to 'logonly'@'127.0.0.1'"},
     "the account can't see 1 table(s) of schema otherdb in the data folder, any InnoDB table "
     "among them would be lost: keep_me",
     true},
    {"innodb_table_in_the_mysql_schema",
     {"create table mysql.fw_check_test (id int primary key, v varchar(20)) engine=innodb",
      "insert into mysql.fw_check_test values (1, 'server data')"},
     "the server's own schemas hold InnoDB tables, which the cleaning can't move safely: "
     "mysql.fw_check_test; on MariaDB they can be turned into Aria tables by hand (alter table "
     "mysql.fw_check_test engine=Aria)",
     false},
    {"name_too_long_for_the_prefix",
     {"create table logdb1." + kLongName + " (id int primary key) engine=innodb",
      "insert into logdb1." + kLongName + " values (7)"},
     "InnoDB tables with names longer than 53 characters can't take the prefix tobakmyisam: "
     "logdb1." +
         kLongName,
     false},
    {"trigger",
     {"create table logdb1.audit (id int, note varchar(20)) engine=myisam",
      "create trigger logdb1.sysconfig_audit after insert on logdb1.sysconfig for each row "
      "insert into logdb1.audit values (new.auto_id, 'added')"},
     "InnoDB tables with triggers would lose them in the round trip through MyISAM: "
     "logdb1.sysconfig",
     false},
    {"foreign_key",
     {"create table logdb1.user_link (auto_id int primary key, user_id int, foreign key "
      "(user_id) references logdb1.UserName (auto_id)) engine=innodb",
      "insert into logdb1.user_link values (1, 2)"},
     "InnoDB tables joined by foreign keys can't make the round trip through MyISAM: "
     "logdb1.user_link -> logdb1.UserName",
     false},
    {"system_versioned_table",
     {"create table logdb1.prices (id int primary key, price int) engine=innodb with system "
      "versioning",
      "insert into logdb1.prices values (1, 10)", "update logdb1.prices set price = 12"},
     "system-versioned InnoDB tables would lose their history in the round trip: logdb1.prices",
     false},
    // The sandbox's server keeps tables in the shared tablespace, where
    // InnoDB compresses none: a table of its own file, as on a server that
    // once had innodb_file_per_table on.
    {"row_format_compressed",
     {"set global innodb_file_per_table=1",
      "create table logdb1.zipped (id int primary key, v varchar(20)) engine=innodb "
      "row_format=compressed key_block_size=8",
      "insert into logdb1.zipped values (1, 'packed')", "set global innodb_file_per_table=0"},
     "InnoDB tables that would not come back unchanged from their MyISAM copy: logdb1.zipped "
     "(ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=8)",
     false},
    {"page_compressed",
     {"set global innodb_file_per_table=1",
      "create table logdb1.paged (id int primary key) engine=innodb page_compressed=1",
      "insert into logdb1.paged values (1)", "set global innodb_file_per_table=0"},
     "InnoDB tables that would not come back unchanged from their MyISAM copy: logdb1.paged "
     "(`page_compressed`='1')",
     false},
    // Two keys of 1,020 bytes: over MyISAM's 1,000, which it refuses for a
    // key of several columns.
    {"composite_key_too_long",
     {"create table logdb1.pairs (a varchar(255), b varchar(255), primary key (a, b)) "
      "engine=innodb default charset=utf8mb4",
      "insert into logdb1.pairs values ('left', 'right')"},
     "InnoDB tables that would not come back unchanged from their MyISAM copy: logdb1.pairs "
     "(1071: Specified key was too long; max key length is 1000 bytes)",
     false},
    // 1,200 bytes of key: MyISAM keeps a prefix with only a note.
    {"long_key_shortened",
     {"create table logdb1.long_key (id int primary key, k varchar(300), key k (k)) "
      "engine=innodb default charset=utf8mb4",
      "insert into logdb1.long_key values (1, repeat('k', 300))"},
     "InnoDB tables that would not come back unchanged from their MyISAM copy: logdb1.long_key "
     "(key `k` would be shortened)",
     false},
    // A unique key MyISAM keeps as a hash of the column.
    {"long_unique_key_hashed",
     {"create table logdb1.long_unique (id int primary key, k varchar(300), unique key k (k)) "
      "engine=innodb default charset=utf8mb4",
      "insert into logdb1.long_unique values (1, repeat('u', 300))"},
     "InnoDB tables that would not come back unchanged from their MyISAM copy: "
     "logdb1.long_unique (key `k` would become UNIQUE KEY `k` (`k`) USING HASH)",
     false},
};

// Schemas whose tables the test does not hash: the server's own.
bool IsServerSchema(const std::string& schema) {
  return schema == "mysql" || schema == "information_schema" || schema == "performance_schema" ||
         schema == "sys";
}

class RefusalScenarioTest : public ::testing::TestWithParam<Refusal> {
 protected:
  void SetUp() override { ASSERT_TRUE(installation_.StartServer()); }

  // A small log database: its LogMid and MidTUA4H tables give the run its
  // dates, the rest are tables the cleaning would move.
  void BuildLogDatabase() {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.Exec("create database logdb1")) << sql.lastError();
    const std::pair<const char*, const char*> tables[] = {
        {"ALogMid_20100110", "innodb"}, {"MidTUA4H20100103", "innodb"},
        {"A20100104", "innodb"},        {"UserName", "innodb"},
        {"sysconfig", "innodb"},        {"archive_notes", "myisam"}};
    for (const auto& table : tables) {
      ASSERT_TRUE(sql.ExecScript({
          std::string("create table logdb1.") + table.first +
              " (auto_id int not null primary key, msg varchar(40)) engine=" + table.second,
          std::string("insert into logdb1.") + table.first + " values (1, '" + table.first +
              " one'), (2, null), (3, 'three')",
      })) << sql.lastError();
    }
  }

  // Every table but those of the server's own schemas, with its engine and
  // data hash; the InnoDB tables of the server's schemas too.
  std::map<std::string, std::string> TableStates() {
    SandboxSql sql = installation_.Sql();
    std::map<std::string, std::string> states;
    for (RecordRow& row : sql.Query("select table_schema, table_name, engine from "
                                    "information_schema.tables")) {
      const std::string& schema = row["table_schema"];
      if (IsServerSchema(schema) && row["engine"] != "InnoDB") continue;
      states[schema + "." + row["table_name"]] =
          row["engine"] + " " + sql.DataHash(schema, row["table_name"]);
    }
    return states;
  }

  // dbinfo.conf for an account granted only on logdb1.
  void WriteLogDatabaseAccount() {
    std::ofstream out(installation_.dbInfoPath(), std::ios::binary);
    out << "host=127.0.0.1\nport=" << SandboxEnvValue(installation_.root(), "PORT")
        << "\nuser=logonly\npassword=logonly-pw\nfilepath=" << WindowsPath(installation_.root())
        << "\\attach\\\ndbcount=1\ndbname0=logdb1\ndbdepict0=log 0\n";
  }

  SandboxInstallation installation_{FERROWICK_BINARY};
  LogCapture testLog_;  // the test's own statements
};

TEST_P(RefusalScenarioTest, TheRunIsRefusedBeforeAnythingMoves) {
  const Refusal& refusal = GetParam();
  BuildLogDatabase();
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript(refusal.statements)) << sql.lastError();
  const std::map<std::string, std::string> before = TableStates();
  const std::string triggers = sql.Scalar("select count(*) from information_schema.triggers");
  const std::string history = sql.Scalar(
      "select count(*) from information_schema.tables where table_type = 'SYSTEM "
      "VERSIONED'");
  if (refusal.logDatabaseAccount) {
    WriteLogDatabaseAccount();
  } else {
    installation_.WriteDbInfo({"logdb1"}, WindowsPath(installation_.root()) + "\\attach\\");
  }
  installation_.RequestCleaning();

  EXPECT_EQ(installation_.Run(), 1);

  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(CountMessage(lines, refusal.line), 1) << installation_.LogText();
  EXPECT_EQ(CountMessage(lines, "the server can't be cleaned safely, cleaning refused"), 1);
  EXPECT_EQ(CountMessage(lines, "fail to clean innodb, exit(1)"), 1);
  EXPECT_TRUE(fs::exists(installation_.requestFlag()));
  EXPECT_TRUE(fs::exists(installation_.cleaningFlag()));
  const std::vector<std::string> journal = installation_.JournalLines();
  EXPECT_FALSE(journal.empty());
  for (const std::string& command : journal) {
    EXPECT_NE(command.rfind("net stop", 0), 0u) << command;
    EXPECT_NE(command.rfind("taskkill", 0), 0u) << command;
  }
  EXPECT_EQ(TableStates(), before);
  SandboxSql after = installation_.Sql();
  EXPECT_EQ(after.Scalar("select group_concat(table_name) as n from information_schema.tables "
                         "where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'"),
            "NULL");
  EXPECT_EQ(after.Scalar("select count(*) from information_schema.triggers"), triggers);
  EXPECT_EQ(after.Scalar("select count(*) from information_schema.tables where table_type = "
                         "'SYSTEM VERSIONED'"),
            history);
}

INSTANTIATE_TEST_SUITE_P(Servers, RefusalScenarioTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// An earlier run was killed once a table existed only as its backup copy.
// The product must not start while the table is missing under its own
// name, whatever ends this run early.
class CopyLeftAloneTest : public RefusalScenarioTest {
 protected:
  void LeaveATableOnlyAsItsCopy() {
    BuildLogDatabase();
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.ExecScript({
        "create table logdb1.tobakmyisamevents (auto_id int not null primary key, msg "
        "varchar(40)) engine=myisam",
        "insert into logdb1.tobakmyisamevents values (1, 'only here'), (2, 'and here')",
    })) << sql.lastError();
  }

  // The run fails with one E line that ends as given.
  void ExpectTheServicesStayStopped(const std::string& ending,
                                    const std::map<std::string, std::string>& before) {
    EXPECT_EQ(installation_.Run(), 1);
    int found = 0;
    for (const LogLine& line : LastRunLines(installation_)) {
      const std::string& text = line.message;
      found += line.level == 'E' && text.size() >= ending.size() &&
               text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
    }
    EXPECT_EQ(found, 1) << installation_.LogText();
    for (const std::string& command : installation_.JournalLines()) {
      EXPECT_EQ(command.find("net start korvath"), std::string::npos) << command;
      EXPECT_EQ(command.find("net start Process"), std::string::npos) << command;
    }
    EXPECT_EQ(TableStates(), before);
  }
};

// This run is refused (a trigger).
TEST_F(CopyLeftAloneTest, ARefusedRunLeavesTheServicesStopped) {
  LeaveATableOnlyAsItsCopy();
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create table logdb1.audit (id int, note varchar(20)) engine=myisam",
      "create trigger logdb1.sysconfig_audit after insert on logdb1.sysconfig for each row "
      "insert into logdb1.audit values (new.auto_id, 'added')",
  })) << sql.lastError();
  const std::map<std::string, std::string> before = TableStates();
  installation_.WriteDbInfo({"logdb1"}, WindowsPath(installation_.root()) + "\\attach\\");
  installation_.RequestCleaning();

  ExpectTheServicesStayStopped("tables still only under a copy's name: logdb1.tobakmyisamevents; "
                               "the product's services stay stopped, run the cleaning again (or "
                               "merge each table with its copy by hand as logged)",
                               before);
}

// This run can't read its settings, so it has no server to ask: the data
// folder's files tell.
TEST_F(CopyLeftAloneTest, ARunWithoutItsSettingsLeavesTheServicesStopped) {
  LeaveATableOnlyAsItsCopy();
  const std::map<std::string, std::string> before = TableStates();
  fs::remove(installation_.dbInfoPath());
  installation_.RequestCleaning();

  ExpectTheServicesStayStopped(
      " holds tables only under a copy's name: logdb1.tobakmyisamevents; the product's "
      "services stay stopped, run the cleaning again once its settings can be read",
      before);
}

// A server whose InnoDB did not start lists its InnoDB tables but reads no
// row of them: the run must stop before anything moves or stops, and every
// table must be whole once InnoDB runs again.
TEST_F(RefusalScenarioTest, AServerWithoutInnodbIsRefusedBeforeAnythingStops) {
  BuildLogDatabase();
  const std::map<std::string, std::string> before = TableStates();
  const std::string options = installation_.sandboxDir() + "/my.cnf";
  const auto setInnodbOff = [&](bool off) {
    std::ifstream in(options);
    std::string text, line;
    while (std::getline(in, line)) {
      if (line != "innodb=OFF" && line != "default-storage-engine=MyISAM") text += line + "\n";
    }
    in.close();
    std::ofstream out(options, std::ios::trunc);
    out << text << (off ? "innodb=OFF\ndefault-storage-engine=MyISAM\n" : "");
  };
  ASSERT_TRUE(installation_.StopServer());
  setInnodbOff(true);
  ASSERT_TRUE(installation_.StartServer());
  installation_.WriteDbInfo({"logdb1"}, WindowsPath(installation_.root()) + "\\attach\\");
  installation_.RequestCleaning();

  EXPECT_EQ(installation_.Run(), 1);

  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(CountMessage(lines, "the server can't be cleaned safely, cleaning refused"), 1)
      << installation_.LogText();
  EXPECT_TRUE(installation_.LogText().find("InnoDB is not running on the server") !=
              std::string::npos)
      << installation_.LogText();
  for (const std::string& command : installation_.JournalLines()) {
    EXPECT_NE(command.rfind("net stop", 0), 0u) << command;
    EXPECT_NE(command.rfind("taskkill", 0), 0u) << command;
  }
  ASSERT_TRUE(installation_.StopServer());
  setInnodbOff(false);
  ASSERT_TRUE(installation_.StartServer());
  EXPECT_EQ(TableStates(), before);
}

// A server started with InnoDB options of its own; the E lines the check
// logs, none when it passes.
struct FileSetting {
  const char* name;
  // Options added to the server's option file; "{elsewhere}" stands for a
  // folder outside the data folder, "{data}" for the data folder.
  std::vector<std::string> options;
  // InnoDB files moved from the data folder to the folder elsewhere.
  std::vector<std::string> moved;
  // The expected E lines, with "{elsewhere}" and "{datadir}" (the server's
  // own datadir) filled in.
  std::vector<std::string> errors;
};

void PrintTo(const FileSetting& setting, std::ostream* out) { *out << setting.name; }

const FileSetting kFileSettings[] = {
    {"undo_tablespaces",
     {"innodb_undo_tablespaces=2"},
     {},
     {"innodb_undo_tablespaces is 2: the undo files the cleaning leaves behind would stop "
      "InnoDB's fresh start"}},
    {"data_home_elsewhere",
     {"innodb_data_home_dir={elsewhere}"},
     {"ibdata1"},
     {"innodb_data_home_dir is {elsewhere}, not the data folder {datadir}: the cleaning would "
      "not renew InnoDB's files"}},
    {"log_home_elsewhere",
     {"innodb_log_group_home_dir={elsewhere}"},
     {"ib_logfile0"},
     {"innodb_log_group_home_dir is {elsewhere}, not the data folder {datadir}: the cleaning "
      "would not renew InnoDB's files"}},
    {"data_file_not_named_ibdata",
     {"innodb_data_file_path=ibdata1:12M;fwdata2:12M:autoextend"},
     {},
     {"innodb_data_file_path (ibdata1:12M;fwdata2:12M:autoextend) names files the cleaning "
      "would not delete: fwdata2:12M:autoextend"}},
    {"delayed_log_flush_flushed_on_request", {"innodb_flush_log_at_trx_commit=2"}, {}, {}},
    {"everything_in_the_data_folder",
     {"innodb_data_home_dir={data}", "innodb_log_group_home_dir={data}/",
      "innodb_data_file_path=ibdata1:12M;IBDATA2:12M:autoextend"},
     {},
     {}},
};

std::string Filled(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + value.size())) {
    text.replace(at, key.size(), value);
  }
  return text;
}

class InnodbFileSettingTest : public ::testing::TestWithParam<FileSetting> {
 protected:
  std::string Elsewhere() const { return sandbox_.root() + "/innodb"; }

  // The messages of the E lines the check logged.
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(log_.Text());
    for (std::string line; std::getline(in, line);) {
      const size_t bar = line.find("| ");
      if (line.size() > 15 && line[15] == 'E' && bar != std::string::npos) {
        lines.push_back(line.substr(bar + 2));
      }
    }
    return lines;
  }

  SandboxInstallation sandbox_{""};
  LogCapture log_;
};

TEST_P(InnodbFileSettingTest, RefusesOnlyFilesTheCleaningWouldNotRenew) {
  const FileSetting& setting = GetParam();
  fs::create_directories(Elsewhere());
  for (const std::string& file : setting.moved) {
    fs::rename(sandbox_.dataDir() + "/" + file, Elsewhere() + "/" + file);
  }
  {
    std::ofstream options(sandbox_.sandboxDir() + "/my.cnf", std::ios::app);
    for (const std::string& option : setting.options) {
      options << Filled(Filled(option, "{elsewhere}", Elsewhere()), "{data}", sandbox_.dataDir())
              << "\n";
    }
  }
  ASSERT_TRUE(sandbox_.StartServer());
  // A long name that is a copy under the backup prefix already passes too.
  SandboxSql sql = sandbox_.Sql();
  ASSERT_TRUE(sql.ExecScript(
      {"create database logdb1", "create table logdb1." + std::string(kBackupPrefix) +
                                     std::string(53, 'c') + " (id int) engine=innodb"}))
      << sql.lastError();
  const std::string dataDir = sql.Scalar("select @@datadir");
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox_.root()));
  setup.dataPath = WindowsPath(sandbox_.dataDir()) + "\\";
  CFerrowick cleaner(setup);

  EXPECT_EQ(cleaner.PartsForTests().checks.CheckServerBeforeCleaning().ok(), setting.errors.empty()) << log_.Text();

  std::vector<std::string> errors;
  for (const std::string& error : setting.errors) {
    errors.push_back(Filled(Filled(error, "{elsewhere}", Elsewhere()), "{datadir}", dataDir));
  }
  EXPECT_EQ(ErrorLines(), errors) << log_.Text();
}

INSTANTIATE_TEST_SUITE_P(Settings, InnodbFileSettingTest, ::testing::ValuesIn(kFileSettings),
                         [](const ::testing::TestParamInfo<FileSetting>& info) {
                           return std::string(info.param.name);
                         });

// A server that delays InnoDB's log writes, and an account that can't ask
// for them (no RELOAD, as on MySQL 5.0 where no statement can): a restored
// table could not be made durable, so the run is refused before anything
// moves.
TEST(RestoreDurabilityTest, ADelayedLogFlushThatCantBeAskedForIsRefused) {
  SandboxInstallation sandbox("");
  std::ofstream(sandbox.sandboxDir() + "/my.cnf", std::ios::app)
      << "innodb_flush_log_at_trx_commit=2\n";
  ASSERT_TRUE(sandbox.StartServer());
  SandboxSql sql = sandbox.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create user 'noreload'@'127.0.0.1' identified by 'noreload-pw'",
      "grant select, insert, update, delete, create, drop, alter, index, lock tables on *.* to "
      "'noreload'@'127.0.0.1'",
  })) << sql.lastError();
  DbConnInfo account = SandboxConnInfo(sandbox.root());
  account.user = "noreload";
  account.password = "noreload-pw";
  CleanerSetup setup = ConnectedSetup(account);
  setup.dataPath = WindowsPath(sandbox.dataDir()) + "\\";
  LogCapture log;
  CFerrowick cleaner(setup);

  const Status refused = cleaner.PartsForTests().checks.CheckServerBeforeCleaning();

  EXPECT_EQ(refused.kind, Status::Kind::kFailed);
  EXPECT_EQ(refused.subject, "innodb_flush_log_at_trx_commit");
  EXPECT_NE(refused.message.find("innodb_flush_log_at_trx_commit is 2"), std::string::npos)
      << refused.message;
  EXPECT_TRUE(log.Contains("innodb_flush_log_at_trx_commit is 2 and the server can't flush "
                           "InnoDB's log on request (1227"))
      << log.Text();
}

}  // namespace
