// What an operator sees, end to end in sandbox installations: the plan names
// what the following run does and changes nothing; the run's summary tells
// the sizes and counts measured around it; progress shows on a console only.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/program_output.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

struct FixtureTable {
  const char* name;
  const char* engine;
};

// LogMid tables give the update date 20100103 (from MidTUA4H20100103) and
// the LogMid date 20100108 (the earlier of the kinds' latest days):
// old-layout day tables before the first and obsolete tables are dropped,
// day tables before the second and fixed-name tables turn MyISAM, the rest
// is backed up and restored.
const FixtureTable kTables[] = {
    {"ALogMid_20100105", "innodb"}, {"ALogMid_20100110", "innodb"},
    {"BLogMid_20100108", "innodb"},
    {"MidTUA4H20100103", "innodb"}, {"A20100101", "innodb"},
    {"B20100102", "innodb"},        {"A20100104", "innodb"},
    {"C20100106", "innodb"},        {"A20100108", "innodb"},
    {"UserName", "innodb"},         {"msg_TMP", "innodb"},
    {"midtablestat", "innodb"},     {"sysconfig", "innodb"},
    {"archive_notes", "myisam"},
};

// Everything of an installation a read-only look must leave as it is.
struct InstallationState {
  std::map<std::string, std::string> tables;  // "schema.table" -> engine and data hash
  std::vector<std::string> files;             // flags, journal, logs, run journal, attachments
  std::vector<std::string> serviceJournal;

  bool operator==(const InstallationState& other) const {
    return tables == other.tables && files == other.files &&
           serviceJournal == other.serviceJournal;
  }
};

// The tables a plan names, by the word that opens their line.
std::set<std::string> PlannedTables(const std::string& plan, const std::string& word) {
  std::set<std::string> names;
  std::istringstream in(plan);
  const std::string head = "  " + word + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, head.size(), head) != 0) continue;
    std::istringstream fields(line.substr(head.size()));
    std::string name;
    fields >> name;
    names.insert(name);
  }
  return names;
}

// The numbers of the summary line that begins with the text, in order.
std::vector<long long> SummaryNumbers(const std::vector<LogLine>& lines, const std::string& head) {
  std::vector<long long> numbers;
  for (const LogLine& line : lines) {
    if (line.level != 'I' || line.message.compare(0, head.size(), head) != 0) continue;
    std::string digits;
    for (char c : line.message + " ") {
      if (c >= '0' && c <= '9') {
        digits += c;
      } else if (!digits.empty()) {
        numbers.push_back(std::stoll(digits));
        digits.clear();
      }
    }
  }
  return numbers;
}

class OperatorViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(installation_.StartServer());
    attachRoot_ = fs::canonical(installation_.root()).string() + "/attach/";
  }

  void BuildLogDatabase(const std::string& db) {
    SandboxSql sql = installation_.Sql();
    ASSERT_TRUE(sql.Exec("create database " + db)) << sql.lastError();
    int rows = 3;
    for (const FixtureTable& table : kTables) {
      ASSERT_TRUE(sql.Exec("create table " + db + ".`" + table.name +
                           "` (auto_id int not null primary key, msg varchar(60)) engine=" +
                           table.engine))
          << sql.lastError();
      std::string values;
      for (int i = 1; i <= rows; ++i) {
        values += std::string(i == 1 ? "" : ",") + "(" + std::to_string(i) + ", '" + table.name +
                  " row " + std::to_string(i) + "')";
      }
      ASSERT_TRUE(sql.Exec("insert into " + db + ".`" + table.name + "` values " + values))
          << sql.lastError();
      ++rows;
    }
    fs::create_directories(attachRoot_ + db + "/yqtrace/20100101");
    std::ofstream(attachRoot_ + db + "/yqtrace/20100101/mail.eml") << "attachment";
    installation_.WriteDbInfo({db}, WindowsPath(attachRoot_));
    installation_.RequestCleaning();
  }

  // Every table of the log databases with its engine; "" when gone.
  std::map<std::string, std::string> Engines() {
    std::map<std::string, std::string> engines;
    SandboxSql sql = installation_.Sql();
    for (const std::string& db : {std::string("logdb1")}) {
      for (const std::string& table : sql.Tables(db)) engines[db + "." + table] = sql.Engine(db, table);
    }
    return engines;
  }

  InstallationState State() {
    InstallationState state;
    SandboxSql sql = installation_.Sql();
    for (const auto& entry : Engines()) {
      const size_t dot = entry.first.find('.');
      state.tables[entry.first] =
          entry.second + " " + sql.DataHash(entry.first.substr(0, dot), entry.first.substr(dot + 1));
    }
    for (const std::string& folder : {installation_.root() + "/zfweb", installation_.bin(),
                                      attachRoot_, installation_.dataDir()}) {
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().string();
        // The server's own files change as it runs; its table files do not.
        if (name.find("/ib_logfile") != std::string::npos ||
            name.find("/aria_log") != std::string::npos ||
            name.find("/ddl_recovery") != std::string::npos ||
            name.find("/ib_buffer_pool") != std::string::npos) {
          continue;
        }
        if (entry.is_regular_file()) name += " " + std::to_string(fs::file_size(entry.path()));
        state.files.push_back(name);
      }
    }
    std::sort(state.files.begin(), state.files.end());
    state.serviceJournal = installation_.JournalLines();
    return state;
  }

  // ibdata* and ib_logfile* in the data folder, in bytes.
  std::pair<long long, long long> InnodbFileSizes() {
    long long shared = 0;
    long long redo = 0;
    for (const auto& entry : fs::directory_iterator(installation_.dataDir())) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, 6, "ibdata") == 0) shared += static_cast<long long>(entry.file_size());
      if (name.compare(0, 10, "ib_logfile") == 0) redo += static_cast<long long>(entry.file_size());
    }
    return {shared, redo};
  }

  ProgramOutput Plan() {
    return RunWithPipe(installation_.root(), installation_.sandboxDir(), {"--plan"});
  }

  SandboxInstallation installation_{FERROWICK_BINARY};
  LogCapture testLog_;
  std::string attachRoot_;
};

TEST_F(OperatorViewTest, PlanNamesWhatTheRunDoesAndTheSummaryTellsIt) {
  BuildLogDatabase("logdb1");
  // Rows inserted and dropped again: ibdata1 keeps the space, the run gives it back.
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create table logdb1.bloat (id int primary key, pad char(255)) engine=innodb",
      "insert into logdb1.bloat select seq, repeat('x', 255) from logdb1.seq_1_to_100000",
      "drop table logdb1.bloat",
  })) << sql.lastError();
  const InstallationState before = State();

  const ProgramOutput plan = Plan();
  EXPECT_EQ(plan.exitCode, 0) << plan.text;
  EXPECT_EQ(State(), before) << "the plan changed something";
  EXPECT_FALSE(fs::exists(installation_.bin() + "/log"));
  EXPECT_NE(plan.text.find("    with folder " + WindowsPath(attachRoot_) +
                           "logdb1\\yqtrace\\20100101"),
            std::string::npos)
      << plan.text;

  const std::map<std::string, std::string> enginesBefore = Engines();
  const std::pair<long long, long long> filesBefore = InnodbFileSizes();
  const ProgramOutput run = RunOnTerminal(installation_.root(), installation_.sandboxDir(), {});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const std::pair<long long, long long> filesAfter = InnodbFileSizes();
  const std::map<std::string, std::string> enginesAfter = Engines();

  // Each table's fate, from its engine before and after the run.
  std::set<std::string> dropped;
  std::set<std::string> myisam;
  std::set<std::string> backedUp;
  for (const auto& table : enginesBefore) {
    const auto after = enginesAfter.find(table.first);
    if (table.second != "innodb") continue;
    if (after == enginesAfter.end()) {
      dropped.insert(table.first);
    } else if (after->second == "myisam") {
      myisam.insert(table.first);
    } else if (after->second == "innodb") {
      backedUp.insert(table.first);
    }
  }
  EXPECT_EQ(dropped, (std::set<std::string>{"logdb1.A20100101", "logdb1.B20100102",
                                            "logdb1.msg_TMP", "logdb1.midtablestat"}));
  EXPECT_EQ(PlannedTables(plan.text, "drop"), dropped) << plan.text;
  EXPECT_EQ(PlannedTables(plan.text, "myisam"), myisam) << plan.text;
  EXPECT_EQ(PlannedTables(plan.text, "backup"), backedUp) << plan.text;
  EXPECT_EQ(myisam.size(), 4u);
  EXPECT_EQ(backedUp.size(), 5u);

  EXPECT_LT(filesAfter.first, filesBefore.first);
  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(SummaryNumbers(lines, "summary: ibdata "),
            (std::vector<long long>{filesBefore.first, filesAfter.first, filesBefore.second,
                                    filesAfter.second,
                                    filesBefore.first + filesBefore.second - filesAfter.first -
                                        filesAfter.second}));
  EXPECT_EQ(SummaryNumbers(lines, "summary: tables dropped "),
            (std::vector<long long>{static_cast<long long>(dropped.size()),
                                    static_cast<long long>(myisam.size()), 0,
                                    static_cast<long long>(backedUp.size()),
                                    static_cast<long long>(backedUp.size())}));
  EXPECT_EQ(SummaryNumbers(lines, "summary: phase times: ").size(), 18u);
  // Seconds and tenths.
  EXPECT_EQ(SummaryNumbers(lines, "summary: the product's services were stopped for ").size(), 2u);
  EXPECT_EQ(CountMessage(lines, "success clean innodb, exit(0)"), 1);

  // On the console: the phases, the copies' progress and the summary.
  for (const char* text : {"== per-database work\r\n", "== backup\r\n", "== restore\r\n",
                           "5/5 tables, ", "summary: tables dropped 4, turned MyISAM for good 4"}) {
    EXPECT_NE(run.text.find(text), std::string::npos) << text << " in:\n" << run.text;
  }
  // None of it in the log.
  const std::string log = installation_.LogText();
  EXPECT_EQ(log.find("== backup"), std::string::npos);
  EXPECT_EQ(log.find("5/5 tables"), std::string::npos);
}

TEST_F(OperatorViewTest, RunWithoutConsolePrintsNothing) {
  BuildLogDatabase("logdb1");
  const ProgramOutput run = RunWithPipe(installation_.root(), installation_.sandboxDir(), {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.text, "");
  // The summary is in the log all the same.
  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(SummaryNumbers(lines, "summary: tables dropped ").size(), 5u);
}

TEST_F(OperatorViewTest, PlanRefusesWhatTheRunWouldRefuse) {
  BuildLogDatabase("logdb1");
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.Exec("create trigger logdb1.keep before insert on logdb1.sysconfig for each "
                       "row set new.msg = new.msg"))
      << sql.lastError();
  const InstallationState before = State();
  ProgramOutput plan = Plan();
  EXPECT_EQ(plan.exitCode, 1);
  EXPECT_NE(plan.text.find("refused or failed: InnoDB tables with triggers would lose them in "
                           "the round trip through MyISAM: logdb1.sysconfig"),
            std::string::npos)
      << plan.text;
  EXPECT_NE(plan.text.find("A run would not go ahead now."), std::string::npos);
  EXPECT_EQ(State(), before);

  // The run refuses alike, and its summary says where and what comes next.
  EXPECT_EQ(installation_.Run(), 1);
  const std::vector<LogLine> lines = LastRunLines(installation_);
  EXPECT_EQ(CountMessage(lines, "summary: tables dropped 0, turned MyISAM for good 0, days "
                                "purged 0, backed up 0, restored 0"),
            1);
  bool failedPhaseTold = false;
  for (const LogLine& line : lines) {
    failedPhaseTold = failedPhaseTold ||
                      line.message.rfind("summary: the run failed in phase start and checks; ", 0) == 0;
  }
  EXPECT_TRUE(failedPhaseTold);
  fs::remove_all(installation_.bin() + "/log");

  // A server that does not answer: the plan starts no service to reach it.
  ASSERT_TRUE(installation_.StopServer());
  const std::vector<std::string> journal = installation_.JournalLines();
  plan = Plan();
  EXPECT_EQ(plan.exitCode, 1);
  EXPECT_NE(plan.text.find("refused or failed: connectDB failed."), std::string::npos)
      << plan.text;
  EXPECT_EQ(installation_.JournalLines(), journal);
  EXPECT_FALSE(fs::exists(installation_.bin() + "/log"));
}

}  // namespace
