// The cleaner and its table operations as the server tests drive them:
// connected to a sandbox server without Initialize, with a known update date.
#pragma once

#include <string>

#include "cleaner/ferrowick.h"
#include "tests/support/windows_path.h"

// A setup with the connection and the update date 20100101; folder, when
// given, is a POSIX folder holding data\, log_data\ and attach\.
inline CleanerSetup ConnectedSetup(const DbConnInfo& info, const std::string& folder = "") {
  CleanerSetup setup;
  setup.connection = info;
  setup.updateDate = "20100101";
  if (!folder.empty()) {
    const std::string root = WindowsPath(folder);
    setup.dataPath = root + "\\data\\";
    setup.logPath = root + "\\log_data\\";
    setup.attachPath = root + "\\attach\\";
  }
  return setup;
}

class ConnectedCleaner : public CFerrowick {
 public:
  explicit ConnectedCleaner(const DbConnInfo& info) : CFerrowick(ConnectedSetup(info)) {}
};

// Table operations over a connection of their own; with dataPath, they
// sync the copies they make in that data folder.
struct ConnectedTables {
  explicit ConnectedTables(const DbConnInfo& info, const std::string& dataPath = "")
      : connection(info), ops(connection, dataPath) {}
  CMysqlBase connection;
  CTableOps ops;
};
