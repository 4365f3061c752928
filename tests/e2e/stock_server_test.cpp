// Cleanings of a stock MariaDB server, whose schema `mysql` keeps four tables
// in InnoDB: the run carries them through the rebuild as Aria tables and
// brings them back with their definitions and the rows a replica wrote; a
// run killed while they are carried leaves them for the next run; a table
// of that schema that can't make the trip is refused before anything moves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cleaning_fixture.h"
#include "tests/support/program_output.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;

namespace {

const char* const kSystemTables[] = {"innodb_table_stats", "innodb_index_stats",
                                     "transaction_registry", "gtid_slave_pos"};
// Rows the server can't compute again: carried, where the statistics are
// recomputed.
const char* const kCarriedRows[] = {"transaction_registry", "gtid_slave_pos"};

// What the cleaning must give back of the server's own tables.
struct SystemTables {
  std::map<std::string, std::string> definitions;
  std::map<std::string, std::string> hashes;
};

SystemTables ReadSystemTables(SandboxSql& sql) {
  SystemTables tables;
  for (const char* table : kSystemTables) {
    const RecordSet rows = sql.Query(std::string("show create table mysql.") + table);
    tables.definitions[table] = rows.empty() ? "" : rows.front().at("Create Table");
  }
  for (const char* table : kCarriedRows) tables.hashes[table] = sql.DataHash("mysql", table);
  return tables;
}

std::vector<std::string> SystemTablesNotIn(SandboxSql& sql, const std::string& engine) {
  std::vector<std::string> others;
  for (const char* table : kSystemTables) {
    const std::string found = sql.Engine("mysql", table);
    if (found != engine) others.push_back(std::string(table) + " is '" + found + "'");
  }
  return others;
}

uintmax_t SharedTablespaceBytes(SandboxInstallation& installation) {
  std::error_code error;
  return fs::file_size(installation.dataDir() + "/ibdata1", error);
}

// Waits until the server's own tables are all Aria and then a statement of
// the program waits for the lock on the table; the id of its connection,
// or "" when none came.
std::string WaitUntilCarriedAndBlockedOn(SandboxSql& sql, const std::string& table) {
  for (int look = 0; look < 6000 && !SystemTablesNotIn(sql, "aria").empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (int look = 0; look < 6000; ++look) {
    const std::string id = sql.Scalar(
        "select id from information_schema.processlist where state = 'Waiting for table metadata "
        "lock' and info like '%`" + table + "`%'");
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

class StockServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stock_.made());
    data_.reset(new FixtureDataFolder(fixture_));
    ASSERT_FALSE(HasFailure());
    // Made from the fixture's data folder, which is made from the stock one.
    installation_.reset(new SandboxInstallation(FERROWICK_BINARY));
    ASSERT_TRUE(installation_->StartServer());
    SandboxSql sql = installation_->Sql();
    ASSERT_EQ(SystemTablesNotIn(sql, "innodb"), std::vector<std::string>());
    // As a replica notes its position: one row per domain, since the server
    // itself deletes a domain's older rows when it starts.
    ASSERT_TRUE(sql.Exec("insert into mysql.gtid_slave_pos values (0,1,1,5),(1,2,2,9),(2,3,1,7)"))
        << sql.lastError();
    before_ = ReadSystemTables(sql);
    ibdataBefore_ = SharedTablespaceBytes(*installation_);
    PrepareCleaning(*installation_, fixture_.databases);
  }

  // What a completed cleaning must leave: every table of the fixture, the
  // server's own tables InnoDB with their definitions and carried rows, a
  // fresh ibdata1.
  void ExpectCleaned() {
    EXPECT_EQ(Differences(*installation_, data_->expected()), std::vector<std::string>())
        << LastLogLines(*installation_);
    SandboxSql sql = installation_->Sql();
    EXPECT_EQ(SystemTablesNotIn(sql, "innodb"), std::vector<std::string>());
    const SystemTables after = ReadSystemTables(sql);
    EXPECT_EQ(after.definitions, before_.definitions);
    EXPECT_EQ(after.hashes, before_.hashes);
    EXPECT_EQ(sql.Scalar("select count(*) as n from mysql.gtid_slave_pos"), "3");
    EXPECT_LT(SharedTablespaceBytes(*installation_), ibdataBefore_);
  }

  StockPristineFolder stock_;
  const CleaningFixture fixture_{{"logdb1", "logdb2"}, 50, 5000};
  std::unique_ptr<FixtureDataFolder> data_;
  std::unique_ptr<SandboxInstallation> installation_;
  SystemTables before_;
  uintmax_t ibdataBefore_ = 0;
};

TEST_F(StockServerTest, PlanNamesTheCarriedTablesAndTheRunBringsThemBack) {
  const ProgramOutput plan =
      RunWithPipe(installation_->root(), installation_->sandboxDir(), {"--plan"});
  EXPECT_EQ(plan.exitCode, 0) << plan.text;
  for (const char* table : kSystemTables) {
    EXPECT_NE(plan.text.find(std::string("  carry mysql.") + table + "\n"), std::string::npos)
        << plan.text;
    EXPECT_EQ(plan.text.find(std::string("  backup mysql.") + table + " "), std::string::npos)
        << plan.text;
  }

  EXPECT_EQ(installation_->Run(), 0) << LastLogLines(*installation_);

  ExpectCleaned();
  const std::vector<LogLine> lines = LastRunLines(*installation_);
  for (const char* table : kSystemTables) {
    const std::string name = std::string("mysql.") + table;
    EXPECT_EQ(CountMessage(lines, "the server's own table " + name +
                                      " is carried through the rebuild as an Aria table"),
              1)
        << name;
    EXPECT_EQ(CountMessage(lines, "the server's own table " + name + " is InnoDB again"), 1)
        << name;
  }
}

TEST_F(StockServerTest, ARunKilledWhileTheTablesAreCarriedLeavesThemToTheNextRun) {
  // The backup waits on the last database's table, after the server's own
  // tables became Aria.
  SandboxSql holder = installation_->Sql();
  ASSERT_TRUE(holder.Exec("lock tables logdb2.sysconfig write")) << holder.lastError();
  const pid_t program = installation_->Start();
  SandboxSql sql = installation_->Sql();
  const std::string id = WaitUntilCarriedAndBlockedOn(sql, "sysconfig");
  const std::vector<std::string> notAria = SystemTablesNotIn(sql, "aria");
  kill(program, SIGKILL);
  SandboxInstallation::Wait(program);
  EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();
  ASSERT_FALSE(id.empty()) << "the program never reached logdb2.sysconfig";
  EXPECT_EQ(notAria, std::vector<std::string>());

  EXPECT_EQ(installation_->Run(), 0) << LastLogLines(*installation_);

  ExpectCleaned();
  // Back at the start of the run, carried again before its backup.
  const std::vector<LogLine> lines = LastRunLines(*installation_);
  EXPECT_EQ(CountMessage(lines, "the server's own table mysql.gtid_slave_pos is InnoDB again"), 2);
}

struct Refusal {
  const char* name;
  const char* statement;
  const char* line;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class StockServerRefusalTest : public StockServerTest,
                               public ::testing::WithParamInterface<Refusal> {};

TEST_P(StockServerRefusalTest, RefusedBeforeAnythingMoves) {
  SandboxSql sql = installation_->Sql();
  ASSERT_TRUE(sql.Exec(GetParam().statement)) << sql.lastError();

  EXPECT_EQ(installation_->Run(), 1);

  const std::vector<LogLine> lines = LastRunLines(*installation_);
  int named = 0;
  for (const LogLine& line : lines) {
    named += line.level == 'E' && line.message.rfind(GetParam().line, 0) == 0;
  }
  EXPECT_EQ(named, 1) << LastLogLines(*installation_);
  EXPECT_EQ(CountMessage(lines, "the server can't be cleaned safely, cleaning refused"), 1);
  // Nothing stopped, nothing carried.
  const std::vector<std::string> journal = installation_->JournalLines();
  EXPECT_FALSE(journal.empty());
  for (const std::string& command : journal) {
    EXPECT_NE(command.rfind("net stop", 0), 0u) << command;
    EXPECT_NE(command.rfind("taskkill", 0), 0u) << command;
  }
  EXPECT_EQ(SystemTablesNotIn(sql, "innodb"), std::vector<std::string>());
  for (const TableExpectation& table : data_->expected()) {
    if (table.engine == "innodb") {
      EXPECT_EQ(sql.Engine(table.schema, table.table), "innodb") << table.table;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    TablesAriaCannotCarry, StockServerRefusalTest,
    ::testing::Values(
        Refusal{"explicit_page_checksum", "alter table mysql.gtid_slave_pos page_checksum=1",
                "the server's own table mysql.gtid_slave_pos can't be carried through the "
                "rebuild as an Aria table: its table option PAGE_CHECKSUM would not come back "
                "from Aria"},
        // 2,800 bytes of key: InnoDB holds them, Aria would shorten the key.
        Refusal{"key_too_long_for_aria",
                "alter table mysql.gtid_slave_pos add column note varchar(700) character set "
                "utf8mb4 not null default '', add key note (note)",
                "the server's own table mysql.gtid_slave_pos can't be carried through the "
                "rebuild as an Aria table: key `note` would "}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
