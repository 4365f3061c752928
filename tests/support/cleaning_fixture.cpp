#include "tests/support/cleaning_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/sql_quote.h"
#include "tests/support/program_process.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

const char* const kProductServices[] = {"korvath cserver", "korvath web server", "brindlemar",
                                        "Process Manager"};

void BuildTable(SandboxSql& sql, const std::string& db, const TableLayout& layout, int rows) {
  const std::string name = QuoteName(db) + "." + QuoteName(layout.name);
  ASSERT_TRUE(sql.Exec("create table " + name +
                       " (auto_id int not null primary key, msg varchar(60), amount int null)"
                       " engine=innodb"))
      << sql.lastError();
  std::string values;
  for (int i = 0; i < rows; ++i) {
    // Wide ids reach at most a million: ten parts of a by-part copy.
    const int id = layout.wideIds ? 1 + i * std::min(50000, 1000000 / rows) : i + 1;
    // Quotes and backslashes must come back as they were.
    values += std::string(i == 0 ? "" : ",") + "(" + std::to_string(id) + ", '" + layout.name +
              " it''s C:\\\\row " + std::to_string(id) + "', " +
              (i % 3 == 0 ? "null" : std::to_string(i * 7)) + ")";
  }
  ASSERT_TRUE(sql.Exec("insert into " + name + " values " + values)) << sql.lastError();
}

// For each product service, the last service command that named it must
// have started it.
std::vector<std::string> ServicesNotStarted(const std::vector<std::string>& journal) {
  std::vector<std::string> stopped;
  for (const char* service : kProductServices) {
    const std::string start = std::string("net start ") + service;
    std::string last;
    for (const std::string& line : journal) {
      if (line == start || line == std::string("net stop ") + service) last = line;
    }
    if (last.rfind("net start ", 0) != 0) stopped.push_back(service);
  }
  return stopped;
}

}  // namespace

const std::vector<TableLayout>& LogTables() {
  static const std::vector<TableLayout> tables = {
      {"ALogMid_20100110", Fate::kInnodb, false},
      {"BLogMid_20100108", Fate::kInnodb, false},
      {"MidTUA4H20100103", Fate::kMyisam, false},
      {"A20100101", Fate::kDropped, false},  // an older layout before the update date
      {"A20100104", Fate::kMyisam, true},    // days before the LogMid date
      {"C20100106", Fate::kMyisam, false},
      {"A20100108", Fate::kInnodb, false},  // days from the LogMid date on
      {"A20100112", Fate::kInnodb, false},
      {"UserName", Fate::kMyisam, false},  // a fixed-name table
      {"msg_TMP", Fate::kDropped, false},  // no longer used
      {"sysconfig", Fate::kInnodb, false},  // a table that stays InnoDB
  };
  return tables;
}

std::vector<TableExpectation> BuildFixture(SandboxInstallation& installation,
                                           const CleaningFixture& fixture) {
  std::vector<TableExpectation> expected;
  SandboxSql sql = installation.Sql();
  for (const std::string& db : fixture.databases) {
    EXPECT_TRUE(sql.Exec("create database " + db)) << sql.lastError();
    for (const TableLayout& layout : LogTables()) {
      BuildTable(sql, db, layout, fixture.rowsPerTable);
      const char* engine = layout.fate == Fate::kDropped  ? ""
                           : layout.fate == Fate::kMyisam ? "myisam"
                                                          : "innodb";
      expected.push_back({db, layout.name, engine, sql.DataHash(db, layout.name)});
    }
  }
  EXPECT_TRUE(sql.ExecScript({
      "create table logdb1.bloat (id int primary key, pad char(255)) engine=innodb",
      "insert into logdb1.bloat select seq, repeat('x', 255) from seq_1_to_" +
          std::to_string(fixture.bloatRows),
      "drop table logdb1.bloat",
  })) << sql.lastError();
  return expected;
}

void PrepareCleaning(SandboxInstallation& installation, const std::vector<std::string>& databases) {
  const std::string attachRoot = fs::canonical(installation.root()).string() + "/attach/";
  for (const std::string& db : databases) {
    for (const char* day : {"yqtrace/20100101", "yqtrace/20100108"}) {
      fs::create_directories(attachRoot + db + "/" + day);
      std::ofstream(attachRoot + db + "/" + day + "/mail.eml") << "attachment";
    }
  }
  installation.WriteDbInfo(databases, WindowsPath(attachRoot));
  installation.RequestCleaning();
}

bool ProcessRunning(pid_t pid) {
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || stat.size() < close + 3) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool ServerAnswers(SandboxInstallation& installation) {
  return installation.Sql().Scalar("select 1 as one") == "1";
}

std::vector<std::string> Differences(SandboxInstallation& installation,
                                     const std::vector<TableExpectation>& expected) {
  std::vector<std::string> found;
  SandboxSql sql = installation.Sql();
  for (const TableExpectation& table : expected) {
    const std::string name = table.schema + "." + table.table;
    const std::string engine = sql.Engine(table.schema, table.table);
    if (engine != table.engine) {
      found.push_back(name + ": engine '" + engine + "', expected '" + table.engine + "'");
    }
    if (table.engine.empty() || engine.empty()) continue;
    const std::string hash = sql.DataHash(table.schema, table.table);
    if (hash != table.hash) found.push_back(name + ": data " + hash + ", expected " + table.hash);
  }
  for (const RecordRow& row :
       sql.Query("select concat(table_schema, '.', table_name) as n from information_schema.tables "
                 "where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'")) {
    found.push_back("a copy is left: " + row.at("n"));
  }
  std::error_code unreadable;
  for (const auto& entry : fs::directory_iterator(installation.dataDir(), unreadable)) {
    if (entry.path().filename().string().rfind("fwaside-", 0) == 0) {
      found.push_back("a file set aside is left: " + entry.path().filename().string());
    }
  }
  if (unreadable) found.push_back("the data folder can't be read: " + unreadable.message());
  if (fs::exists(installation.requestFlag())) found.push_back("the request flag is left");
  if (fs::exists(installation.cleaningFlag())) found.push_back("the in-progress flag is left");
  for (const std::string& service : ServicesNotStarted(installation.JournalLines())) {
    found.push_back("the service '" + service + "' is not started");
  }
  return found;
}

std::string LastLogLines(const ProgramInstallation& installation, size_t count) {
  std::vector<std::string> lines;
  std::istringstream in(installation.LogText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string text;
  for (size_t i = lines.size() > count ? lines.size() - count : 0;
       i < lines.size(); ++i) {
    text += "    " + lines[i] + "\n";
  }
  return text;
}

FixtureDataFolder::FixtureDataFolder(const CleaningFixture& fixture) { Build(fixture); }

void FixtureDataFolder::Build(const CleaningFixture& fixture) {
  SandboxInstallation builder("");
  ASSERT_TRUE(builder.StartServer());
  m_expected = BuildFixture(builder, fixture);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_TRUE(builder.StopServer());
  fs::copy(builder.dataDir(), m_folder.Path("data"), fs::copy_options::recursive);
  std::ofstream(m_folder.Path(".complete")).put('\n');
  const char* pristine = std::getenv("FERROWICK_PRISTINE");
  m_pristine = pristine != nullptr ? pristine : "";
  setenv("FERROWICK_PRISTINE", m_folder.root().c_str(), 1);
  m_bInUse = true;
}

FixtureDataFolder::~FixtureDataFolder() {
  if (m_bInUse) setenv("FERROWICK_PRISTINE", m_pristine.c_str(), 1);
}
