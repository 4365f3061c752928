// A small installation of the product to clean, shared by the tests that
// run whole cleanings and stop them on the way: log databases of the sample
// (tools/sample/log-database.txt), whose tables lie on every side of the
// dates a cleaning goes by, and the checks that a completed cleaning lost
// nothing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"

// Every database is the sample log database with rowsPerTable rows in each
// table.
struct CleaningFixture {
  std::vector<std::string> databases;
  int rowsPerTable;
  int bloatRows;  // inserted and deleted again: ibdata1 holds free space
};

// What every table must be after a completed cleaning: its engine ("" when
// it must be gone) and the digest of its data before the cleaning.
struct TableExpectation {
  std::string schema;
  std::string table;
  std::string engine;
  std::string hash;
};

// Builds the fixture on the installation's running server; returns what
// every table must be after a cleaning.
std::vector<TableExpectation> BuildFixture(SandboxInstallation& installation,
                                           const CleaningFixture& fixture);

// Makes the installation ready for a cleaning of the fixture's databases:
// their attachment folders, of a day the cleaning drops (deleted with it)
// and of the LogMid date (kept), the database list, and the request.
void PrepareCleaning(SandboxInstallation& installation, const std::vector<std::string>& databases);

// A process that has exited and waits to be reaped runs no more.
bool ProcessRunning(pid_t pid);

bool ServerAnswers(SandboxInstallation& installation);

// What differs from a completed cleaning, one line each; empty when nothing:
// every table in its engine with its data, no copy or file set aside left,
// both flags gone, the product's services started.
std::vector<std::string> Differences(SandboxInstallation& installation,
                                     const std::vector<TableExpectation>& expected);

// The last count lines of the installation's latest log, indented.
std::string LastLogLines(const ProgramInstallation& installation, size_t count = 25);

// The fixture built once, on a server of its own, into a data folder that
// every SandboxInstallation made while this lives starts from (as its
// pristine folder). A test checks HasFailure() after making one.
class FixtureDataFolder {
 public:
  explicit FixtureDataFolder(const CleaningFixture& fixture);
  ~FixtureDataFolder();
  FixtureDataFolder(const FixtureDataFolder&) = delete;
  FixtureDataFolder& operator=(const FixtureDataFolder&) = delete;

  const std::vector<TableExpectation>& expected() const { return m_expected; }
  // The pristine folder of the test run, which a failure message names.
  const std::string& runPristine() const { return m_pristine; }

 private:
  void Build(const CleaningFixture& fixture);

  TempFolder m_folder;
  std::vector<TableExpectation> m_expected;
  std::string m_pristine;
  bool m_bInUse = false;
};
