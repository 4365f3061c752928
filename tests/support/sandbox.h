// A whole sandbox installation of tools/sandbox for end-to-end tests: a
// server of its own on a fresh copy of the pristine data folder
// (FERROWICK_PRISTINE), MySQL's folders where the program looks for them,
// and stand-in service commands that map "net start/stop KorvathMySql" to
// this server and journal every command. The server is stopped and the
// folder removed at destruction; a server that crashed shows its crash
// report then, under the line CI looks for (scripts/ctest-once.sh), and one
// under a failed test the last lines of its log.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_installation.h"
#include "tests/support/sandbox_sql.h"
#include "tests/support/temp_folder.h"

class SandboxInstallation : public ProgramInstallation {
 public:
  // An empty programPath lays out everything but the program.
  explicit SandboxInstallation(const std::string& programPath);
  ~SandboxInstallation();

  std::string dataDir() const { return root() + "/MYSQL/MySQL Server 5.0/data"; }
  std::string dbInfoPath() const { return root() + "/zfweb/inc/dbinfo.conf"; }

  bool StartServer();
  bool StopServer();
  // Ends the server at once (SIGKILL), as a crash would, and waits until it
  // has gone; false when no server of this sandbox runs.
  bool KillServer();
  // Writes dbinfo.conf for the sandbox server with the given databases and
  // attachment root.
  void WriteDbInfo(const std::vector<std::string>& databases, const std::string& filepath = "");
  void RequestCleaning();

  SandboxSql Sql() const { return SandboxSql(root()); }
};

// While it lives, every SandboxInstallation made starts from a pristine data
// folder of its own whose schema `mysql` keeps the InnoDB tables a stock
// MariaDB server has (sandbox.sh pristine --stock) instead of Aria ones. A
// test checks made() after making one.
class StockPristineFolder {
 public:
  StockPristineFolder();
  ~StockPristineFolder();
  StockPristineFolder(const StockPristineFolder&) = delete;
  StockPristineFolder& operator=(const StockPristineFolder&) = delete;

  bool made() const { return m_bMade; }

 private:
  TempFolder m_folder;
  std::string m_previous;
  bool m_bMade = false;
};
