#include "tests/support/sandbox_sql.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "db/sql_quote.h"
#include "tests/support/program_process.h"

namespace {

std::string Text(const std::string& value) { return "'" + EscapeText(value) + "'"; }

// Given both names, the server looks the table up by its exact name (`T` is
// not `t`) instead of comparing every name without regard to case.
std::string TableIs(const std::string& schema, const std::string& table) {
  return "table_schema = " + Text(schema) + " and table_name = " + Text(table);
}

uint64_t Fnv1a(const std::string& text, uint64_t hash) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace

std::string SharedSandboxRoot() {
  const char* value = std::getenv("FERROWICK_SANDBOX");
  return value != nullptr ? value : "";
}

std::string SandboxEnvValue(const std::string& root, const std::string& key) {
  std::istringstream in(ReadWholeFile(root + "/sandbox/sandbox.env"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return std::string();
}

DbConnInfo SandboxConnInfo(const std::string& root, const std::string& database) {
  DbConnInfo info;
  info.host = "127.0.0.1";
  info.port = std::atoi(SandboxEnvValue(root, "PORT").c_str());
  info.user = "root";
  info.password = SandboxEnvValue(root, "ROOT_PASSWORD");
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
  return Scalar("select lower(engine) as e from information_schema.tables where " +
                TableIs(schema, table));
}

bool SandboxSql::Exists(const std::string& schema, const std::string& table) {
  return !Engine(schema, table).empty();
}

std::vector<std::string> SandboxSql::Columns(const std::string& schema, const std::string& table) {
  std::vector<std::string> names;
  for (RecordRow& row : Query("select column_name as c from information_schema.columns where " +
                              TableIs(schema, table) + " order by ordinal_position")) {
    names.push_back(row["c"]);
  }
  return names;
}

std::string SandboxSql::DataHash(const std::string& schema, const std::string& table) {
  const std::string name = QuoteName(schema) + "." + QuoteName(table);
  const std::string unreadable = "unreadable table " + name;
  const std::vector<std::string> columns = Columns(schema, table);
  if (columns.empty()) return unreadable;
  // Each column by name (select * would skip invisible ones): N for NULL,
  // else V and the value's bytes in hex, which keeps a zero byte. N and V are
  // no hex digits: they mark where each column begins. A number is cast
  // first: hex() alone would give the hex of its integer part.
  std::string encoded;
  for (const std::string& column : columns) {
    const std::string quoted = QuoteName(column);
    encoded += (encoded.empty() ? "" : ", ") + std::string("ifnull(concat('V', hex(cast(") +
               quoted + " as binary))), 'N')";
  }
  RecordSet rows;
  if (m_connection.fetchRecordSet("select sha2(concat(" + encoded + "), 256) as d from " + name,
                                  rows) != 0) {
    return unreadable;
  }
  // Sorted row digests: the same whatever order the engine returns rows in.
  std::vector<std::string> digests;
  for (RecordRow& row : rows) digests.push_back(row["d"]);
  std::sort(digests.begin(), digests.end());
  // The names, length-prefixed, and the digests folded into 64 bits: enough
  // to tell data apart where nobody forges a collision.
  uint64_t hash = 14695981039346656037ULL;
  for (const std::string& column : columns) {
    hash = Fnv1a(std::to_string(column.size()) + ":" + column, hash);
  }
  for (const std::string& digest : digests) hash = Fnv1a(digest, hash);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(digests.size()) + " rows " + text;
}

long long SandboxSql::RowCount(const std::string& schema, const std::string& table) {
  std::string count =
      Scalar("select count(*) as n from " + QuoteName(schema) + "." + QuoteName(table));
  return count.empty() ? -1 : std::atoll(count.c_str());
}

std::vector<std::string> SandboxSql::Tables(const std::string& schema) {
  std::vector<std::string> names;
  for (RecordRow& row : Query("select table_name as n from information_schema.tables where "
                              "table_schema = " + Text(schema) + " order by table_name")) {
    names.push_back(row["n"]);
  }
  return names;
}
