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
  // A "dbcount" above this is taken as damaged, like any other number that
  // is not valid: the count reads as 0.
  static constexpr int kMaxDbCount = 10000;

  explicit DbInfo(const std::string& path) : m_strPath(path) {}

  // True when the file was read and every line parsed; otherwise false with
  // the error text set ("open db info config error!", "read config file
  // error!" or "set config information error!").
  bool readConfig();
  const std::string& GetErrorText() const { return m_strError; }

  // The getters read the settings only; absent keys give "".
  std::string GetHost() const;
  // -1 when absent or not a valid number (digits only, at most 2147483647).
  int GetPort() const;
  std::string GetUser() const;
  std::string GetPassword() const;
  std::string GetDefaultDbName() const;
  std::string GetFilePath() const;
  // 0 when absent, not a valid number or above kMaxDbCount.
  int GetDbCount() const;
  // One entry per index below GetDbCount(), missing names and descriptions
  // as ""; empty when the count is 0 (the caller then ends the run: no
  // database is declared).
  std::vector<DbEntry> GetDbList() const;

 private:
  bool Parse(const std::string& text);
  std::string Value(const std::string& key) const;
  // The value of a number key, or -1 when absent or not valid.
  int Number(const std::string& key) const;

  std::map<std::string, std::string> m_settings;
  std::string m_strPath;
  std::string m_strError;
};
