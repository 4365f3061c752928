// Access to the MariaDB sandbox of tools/sandbox for server and end-to-end
// tests. Every server listens on 127.0.0.1 only and was started by the tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "db/mysql_base.h"
#include "tests/support/program_process.h"

// The shared sandbox server of the server tests (FERROWICK_SANDBOX).
std::string SharedSandboxRoot();

// Connection settings of the sandbox at root: 127.0.0.1, its port, root.
DbConnInfo SandboxConnInfo(const std::string& root, const std::string& database = "mysql");

// A test-side connection for building fixtures and checking results.
class SandboxSql {
 public:
  explicit SandboxSql(const std::string& root);
  // Runs statements; false (with the server's error in lastError()) on failure.
  bool Exec(const std::string& sql);
  // Runs several statements separated by ";\n" (one per line end).
  bool ExecScript(const std::vector<std::string>& statements);
  RecordSet Query(const std::string& sql);
  // The value of the first column of the first row, or "" when there is none.
  std::string Scalar(const std::string& sql);
  // The table's engine in lower case, or "" when the table does not exist.
  std::string Engine(const std::string& schema, const std::string& table);
  bool Exists(const std::string& schema, const std::string& table);
  // A hash of the table's rows that ignores row order and engine.
  std::string DataHash(const std::string& schema, const std::string& table);
  long long RowCount(const std::string& schema, const std::string& table);
  // The schema's table names, sorted.
  std::vector<std::string> Tables(const std::string& schema);
  std::string lastError() const { return m_connection.getLastError(); }

 private:
  CMysqlBase m_connection;
};

// A whole sandbox installation of its own (fresh copy of the pristine data
// folder from FERROWICK_PRISTINE), with the program copied into bin/. The
// server is stopped and the folder removed at destruction.
class SandboxInstallation {
 public:
  explicit SandboxInstallation(const std::string& programPath);
  ~SandboxInstallation();

  const std::string& root() const { return m_root; }
  std::string bin() const { return m_root + "/bin"; }
  std::string dataDir() const { return m_root + "/MYSQL/MySQL Server 5.0/data"; }
  std::string requestFlag() const { return m_root + "/zfweb/inc/innodb_clean"; }
  std::string cleaningFlag() const { return m_root + "/zfweb/inc/innodb_cleaning"; }
  std::string dbInfoPath() const { return m_root + "/zfweb/inc/dbinfo.conf"; }
  std::string sandboxDir() const { return m_root + "/sandbox"; }

  bool StartServer();
  bool StopServer();
  // Writes dbinfo.conf for the sandbox server with the given databases and
  // attachment root.
  void WriteDbInfo(const std::vector<std::string>& databases, const std::string& filepath = "");
  void RequestCleaning();

  // Starts the program with the stand-in commands first on PATH; returns its pid.
  pid_t Start() const;
  int Run() const;
  static int Wait(pid_t pid);

  std::string LogText() const;
  std::vector<std::string> JournalLines() const;
  SandboxSql Sql() const { return SandboxSql(m_root); }

 private:
  std::string m_root;
};


// One line of a run's log: its level letter and its message.
struct LogLine {
  char level;
  std::string message;
};

// The lines of the installation's latest run ("MM-DD hh:mm:ss L file:line| message").
std::vector<LogLine> LastRunLines(const SandboxInstallation& installation);

// How many of the lines carry exactly this message.
int CountMessage(const std::vector<LogLine>& lines, const std::string& message);
