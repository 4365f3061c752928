/*
 * Fills sandbox servers with the sample databases, lays out what a cleaning run needs and
 * afterwards compares the installation with what was expected. BuildFixture comes first and
 * returns one expectation per table, with the engine the sample says the cleaning leaves and a
 * hash of the data as inserted. PrepareCleaning then adds attachments and the request, and
 * Differences takes the expectations once the run is over. FixtureDataFolder does the build once
 * on a server of its own and offers the copied data folder through FERROWICK_PRISTINE while it
 * lives.
 */
#include "tests/support/cleaning_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/sql_quote.h"
#include "tests/support/program_process.h"
#include "tests/support/sample_data.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

// Compared with whole journal lines, so the spelling and case must match the service commands
// exactly.
const char* const kProductServices[] = {"korvath cserver", "korvath web server", "brindlemar",
                                        "Process Manager"};

// The sample as tools/sample/log-database.txt describes it; empty, with a
// failure added, when it can't be read.
SampleData Sample() {
  SampleData sample;
  std::string error;
  if (!ReadSampleData(FERROWICK_SAMPLE_DATA, &sample, &error)) ADD_FAILURE() << error;
  return sample;
}

// The day a table's name ends with, or "" when it ends with none.
std::string DayOf(const std::string& table) {
  // Only the last eight characters are looked at and only for being digits: A20100215 gives
  // 20100215, while a name such as A2010021 gives nothing because its tail starts with the letter.
  constexpr size_t kDigits = 8;
  if (table.size() < kDigits) return "";
  const std::string day = table.substr(table.size() - kDigits);
  return day.find_first_not_of("0123456789") == std::string::npos ? day : "";
}

// The day of the first table the sample's cleaning drops that has one.
std::string DroppedDay(const SampleData& sample) {
  for (const SampleTable& table : sample.tables) {
    // An empty leftEngine marks a table that is gone after the cleaning.
    if (table.leftEngine.empty() && !DayOf(table.name).empty()) return DayOf(table.name);
  }
  return "";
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
    // A service that no journal line names leaves last empty and is reported too. A stop followed
    // by a start passes, a start followed by a stop doesn't.
    if (last.rfind("net start ", 0) != 0) stopped.push_back(service);
  }
  return stopped;
}

}  // namespace

std::vector<TableExpectation> BuildFixture(SandboxInstallation& installation,
                                           const CleaningFixture& fixture) {
  std::vector<TableExpectation> expected;
  SandboxSql sql = installation.Sql();
  const SampleData sample = Sample();
  for (const std::string& db : fixture.databases) {
    EXPECT_TRUE(sql.Exec("create database " + QuoteName(db))) << sql.lastError();
    for (const SampleTable& table : sample.tables) {
      EXPECT_TRUE(sql.ExecScript(SampleTableStatements(sample, db, table, fixture.rowsPerTable)))
          << sql.lastError();
      // The hash is taken before any cleaning while the engine is the one expected after it, so a
      // converted table has to keep its data unchanged.
      expected.push_back({db, table.name, table.leftEngine, sql.DataHash(db, table.name)});
    }
  }
  // The bloat goes into the first database only, so the fixture must name at least one.
  EXPECT_TRUE(sql.ExecScript(SampleBloatStatements(sample, fixture.databases.front(),
                                                   fixture.bloatRows)))
      << sql.lastError();
  return expected;
}

void PrepareCleaning(SandboxInstallation& installation, const std::vector<std::string>& databases) {
  // canonical() throws when the root doesn't exist, so the installation's folder must be there
  // already. The trailing slash lets database names be appended directly.
  const std::string attachRoot = fs::canonical(installation.root()).string() + "/attach/";
  const SampleData sample = Sample();
  const std::string droppedDay = DroppedDay(sample);
  EXPECT_FALSE(droppedDay.empty()) << "the sample drops no table of a day";
  for (const std::string& db : databases) {
    // One folder is for a day whose table the cleaning drops, the other for the sample's LogMid
    // date.
    for (const std::string& day : {"yqtrace/" + droppedDay, "yqtrace/" + sample.logMidDate}) {
      fs::create_directories(attachRoot + db + "/" + day);
      std::ofstream(attachRoot + db + "/" + day + "/mail.eml") << "attachment";
    }
  }
  installation.WriteDbInfo(databases, WindowsPath(attachRoot));
  // Requested last, when the attachments and the database info are already in place.
  installation.RequestCleaning();
}

bool ProcessRunning(pid_t pid) {
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the command name in parentheses, and that name may itself hold spaces
  // or parentheses. Searching for the last one finds the true end: in "12 (a) b) S 1" the state is
  // S, two characters further on.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || stat.size() < close + 3) return false;
  // A zombie keeps its /proc entry until its parent collects it, so the entry alone doesn't prove
  // that the process runs.
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool ServerAnswers(SandboxInstallation& installation) {
  return installation.Sql().Scalar("select 1 as one") == "1";
}

// Returns one line of text per deviation and goes on after each, so a failed test shows them
// together. An empty result means that everything matched.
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
    // With no table expected or none found there is no data to compare, and a mismatch between the
    // two was already reported by the engine check.
    if (table.engine.empty() || engine.empty()) continue;
    const std::string hash = sql.DataHash(table.schema, table.table);
    if (hash != table.hash) found.push_back(name + ": data " + hash + ", expected " + table.hash);
  }
  for (const RecordRow& row :
       sql.Query("select concat(table_schema, '.', table_name) as n from information_schema.tables "
                 "where table_name like 'tobakmyisam%' or table_name like 'totmpmyisam%'")) {
    found.push_back("a copy is left: " + row.at("n"));
  }
  // With an error code, a folder that can't be opened gives an empty loop instead of an exception.
  // The check after the loop reports it, so it isn't mistaken for a folder without leftovers.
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
  // The comparison keeps the unsigned subtraction from wrapping: 12 lines with a count of 5 start
  // at index 7, 3 lines with a count of 5 start at 0.
  for (size_t i = lines.size() > count ? lines.size() - count : 0;
       i < lines.size(); ++i) {
    text += "    " + lines[i] + "\n";
  }
  return text;
}

FixtureDataFolder::FixtureDataFolder(const CleaningFixture& fixture) { Build(fixture); }

// Kept apart from the constructor because the ASSERT macros return from the function, which a
// constructor doesn't allow.
void FixtureDataFolder::Build(const CleaningFixture& fixture) {
  SandboxInstallation builder("");
  ASSERT_TRUE(builder.StartServer());
  m_expected = BuildFixture(builder, fixture);
  // BuildFixture reports its failures without stopping, so this keeps a half-filled server from
  // being copied as the fixture.
  ASSERT_FALSE(::testing::Test::HasFailure());
  // The server must be down before the copy, or its files could change while they are read.
  ASSERT_TRUE(builder.StopServer());
  fs::copy(builder.dataDir(), m_folder.Path("data"), fs::copy_options::recursive);
  // Written after the copy, so the marker never stands beside a partial folder.
  std::ofstream(m_folder.Path(".complete")).put('\n');
  const char* pristine = std::getenv("FERROWICK_PRISTINE");
  // The old value is copied before setenv replaces it, since the pointer from getenv may not
  // outlive that call.
  m_pristine = pristine != nullptr ? pristine : "";
  setenv("FERROWICK_PRISTINE", m_folder.root().c_str(), 1);
  m_bInUse = true;
}

FixtureDataFolder::~FixtureDataFolder() {
  if (m_bInUse) setenv("FERROWICK_PRISTINE", m_pristine.c_str(), 1);
}
