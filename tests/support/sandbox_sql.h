// The test side's own connection to a sandbox server of tools/sandbox, for
// building fixtures and checking results. Every sandbox server listens on
// 127.0.0.1 only and was started by the tests.
#pragma once

#include <string>
#include <vector>

#include "db/mysql_base.h"

// The shared sandbox server of the server tests (FERROWICK_SANDBOX).
std::string SharedSandboxRoot();

// A value of <root>/sandbox/sandbox.env (PORT, SOCKET_DIR, ROOT_PASSWORD),
// or "" when the file or the key is missing.
std::string SandboxEnvValue(const std::string& root, const std::string& key);

// Connection settings of the sandbox at root: 127.0.0.1, its port, root.
DbConnInfo SandboxConnInfo(const std::string& root, const std::string& database = "mysql");

class SandboxSql {
 public:
  explicit SandboxSql(const std::string& root);
  // Runs statements; false (with the server's error in lastError()) on failure.
  bool Exec(const std::string& sql);
  // Runs the statements one after the other; stops at the first failure.
  bool ExecScript(const std::vector<std::string>& statements);
  RecordSet Query(const std::string& sql);
  // The value of the first column of the first row, or "" when there is none.
  std::string Scalar(const std::string& sql);
  // The table's engine in lower case, or "" when the table does not exist.
  // Names match exactly: `T` is not `t`.
  std::string Engine(const std::string& schema, const std::string& table);
  bool Exists(const std::string& schema, const std::string& table);
  // A digest of the table's column names and of the multiset of its rows:
  // the same for the same data whatever the row order and the engine, and
  // different for any change of a value's bytes, a NULL, a column's name or
  // the number of times a row occurs. Every column counts, invisible ones
  // too. A table that cannot be read gives a text naming it instead, which
  // no digest of a readable table equals.
  std::string DataHash(const std::string& schema, const std::string& table);
  long long RowCount(const std::string& schema, const std::string& table);
  // The schema's table names, sorted without regard to case.
  std::vector<std::string> Tables(const std::string& schema);
  std::string lastError() const { return m_connection.getLastError(); }

 private:
  // The table's column names in their order, invisible ones included.
  std::vector<std::string> Columns(const std::string& schema, const std::string& table);

  CMysqlBase m_connection;
};
