// Reader of the product's database-information file: "key=value" lines with
// the connection settings and the list of log databases.
#pragma once

#include <map>
#include <string>
#include <vector>

struct DbEntry {
  std::string dbname;
  std::string dbdepict;
};

class DbInfo {
 public:
  explicit DbInfo(const std::string& path) : m_strPath(path) {}

  // True when the file was read and every line parsed; otherwise false with
  // the error text set.
  bool readConfig();
  const std::string& GetErrorText() const { return m_strError; }

  std::string GetHost() const;
  int GetPort() const;  // -1 when absent or not a valid number
  std::string GetUser() const;
  std::string GetPassword() const;
  std::string GetDefaultDbName() const;
  std::string GetFilePath() const;
  int GetDbCount() const;  // 0 when absent or not a valid number
  // One entry per index below GetDbCount(); empty when the count is 0 (the
  // caller then ends the run: no database is declared).
  std::vector<DbEntry> GetDbList() const;

 private:
  std::string Value(const std::string& key) const;

  std::map<std::string, std::string> m_settings;
  std::string m_strPath;
  std::string m_strError;
};
