#include "tests/support/sandbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string EnvFileValue(const std::string& root, const std::string& key) {
  std::istringstream in(ReadWholeFile(root + "/sandbox/sandbox.env"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

std::string SandboxScript() {
#ifdef SANDBOX_SCRIPT
  return SANDBOX_SCRIPT;
#else
  return std::string();
#endif
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::string SharedSandboxRoot() { return EnvOrEmpty("FERROWICK_SANDBOX"); }

DbConnInfo SandboxConnInfo(const std::string& root, const std::string& database) {
  DbConnInfo info;
  info.host = "127.0.0.1";
  info.port = std::atoi(EnvFileValue(root, "PORT").c_str());
  info.user = "root";
  info.password = EnvFileValue(root, "ROOT_PASSWORD");
  info.database = database;
  return info;
}

SandboxSql::SandboxSql(const std::string& root) : m_connection(SandboxConnInfo(root)) {}

bool SandboxSql::Exec(const std::string& sql) { return m_connection.execute(sql) == 0; }

bool SandboxSql::ExecScript(const std::vector<std::string>& statements) {
  for (const std::string& statement : statements) {
    if (!Exec(statement)) return false;
  }
  return true;
}

RecordSet SandboxSql::Query(const std::string& sql) {
  RecordSet records;
  m_connection.fetchRecordSet(sql, records);
  return records;
}

std::string SandboxSql::Scalar(const std::string& sql) {
  RecordSet records = Query(sql);
  if (records.empty() || records.front().empty()) return std::string();
  return records.front().begin()->second;
}

std::string SandboxSql::Engine(const std::string& schema, const std::string& table) {
  std::string engine = Scalar(
      "select lower(engine) as e from information_schema.tables where table_schema=" +
      Quote(schema) + " and table_name=" + Quote(table));
  return engine;
}

bool SandboxSql::Exists(const std::string& schema, const std::string& table) {
  return !Engine(schema, table).empty();
}

std::string SandboxSql::DataHash(const std::string& schema, const std::string& table) {
  RecordSet rows = Query("select * from `" + schema + "`.`" + table + "`");
  std::vector<std::string> lines;
  for (const RecordRow& row : rows) {
    std::string line;
    for (const auto& column : row) line += column.first + "=" + column.second + "\x1f";
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  uint64_t hash = 14695981039346656037ULL;
  for (const std::string& line : lines) hash = Fnv1a(line + "\x1e", hash);
  return std::to_string(rows.size()) + ":" + std::to_string(hash);
}

long long SandboxSql::RowCount(const std::string& schema, const std::string& table) {
  std::string count = Scalar("select count(*) as n from `" + schema + "`.`" + table + "`");
  return count.empty() ? -1 : std::atoll(count.c_str());
}

std::vector<std::string> SandboxSql::Tables(const std::string& schema) {
  std::vector<std::string> names;
  for (RecordRow& row : Query("select table_name as n from information_schema.tables where "
                              "table_schema=" + Quote(schema) + " order by table_name")) {
    names.push_back(row["n"]);
  }
  return names;
}

SandboxInstallation::SandboxInstallation(const std::string& programPath) {
  char pattern[] = "/tmp/ferrowick-e2e-XXXXXX";
  m_root = mkdtemp(pattern);
  std::string command = "bash '" + SandboxScript() + "' create '" + m_root + "' '" +
                        EnvOrEmpty("FERROWICK_PRISTINE") + "' >/dev/null";
  if (std::system(command.c_str()) == 0 && !programPath.empty()) {
    fs::copy_file(programPath, bin() + "/ferrowick", fs::copy_options::overwrite_existing);
  }
}

SandboxInstallation::~SandboxInstallation() {
  StopServer();
  std::string socketDir = EnvFileValue(m_root, "SOCKET_DIR");
  std::error_code ignored;
  if (!socketDir.empty()) fs::remove_all(socketDir, ignored);
  fs::remove_all(m_root, ignored);
}

bool SandboxInstallation::StartServer() {
  return std::system(("bash '" + SandboxScript() + "' start '" + m_root + "'").c_str()) == 0;
}

bool SandboxInstallation::StopServer() {
  return std::system(("bash '" + SandboxScript() + "' stop '" + m_root + "'").c_str()) == 0;
}

void SandboxInstallation::WriteDbInfo(const std::vector<std::string>& databases,
                                      const std::string& filepath) {
  DbConnInfo info = SandboxConnInfo(m_root);
  std::ofstream out(dbInfoPath(), std::ios::binary);
  out << "host=127.0.0.1\nport=" << info.port << "\nuser=root\npassword=" << info.password
      << "\nfilepath=" << filepath << "\ndbcount=" << databases.size() << "\n";
  for (size_t i = 0; i < databases.size(); ++i) {
    out << "dbname" << i << "=" << databases[i] << "\ndbdepict" << i << "=log " << i << "\n";
  }
}

void SandboxInstallation::RequestCleaning() { std::ofstream(requestFlag()).put('\n'); }

pid_t SandboxInstallation::Start() const { return StartProgram(m_root, m_root + "/sandbox"); }

int SandboxInstallation::Wait(pid_t pid) { return WaitForProgram(pid); }

int SandboxInstallation::Run() const { return Wait(Start()); }

std::string SandboxInstallation::LogText() const { return NewestRunLog(bin()); }

std::vector<std::string> SandboxInstallation::JournalLines() const {
  return FileLines(m_root + "/sandbox/journal.txt");
}

std::vector<LogLine> LastRunLines(const SandboxInstallation& installation) {
  std::vector<LogLine> lines;
  std::istringstream in(installation.LogText());
  for (std::string line; std::getline(in, line);) {
    size_t bar = line.find("| ");
    if (bar == std::string::npos || line.size() < 16) continue;
    LogLine entry{line[15], line.substr(bar + 2)};
    if (entry.message == "Ferrowick is starting") lines.clear();
    lines.push_back(entry);
  }
  return lines;
}

int CountMessage(const std::vector<LogLine>& lines, const std::string& message) {
  int count = 0;
  for (const LogLine& line : lines) count += line.message == message ? 1 : 0;
  return count;
}
