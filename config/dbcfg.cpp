#include "config/dbcfg.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/platform.h"

namespace {

const char kCreateTable[] =
    "CREATE TABLE records ( `key` TEXT NOT NULL ,`value` TEXT NULL , PRIMARY KEY (`key`) )";
constexpr int kBusyTimeoutMs = 10000;
constexpr int kPagesPerStep = 5;
constexpr int kBusyPauseMs = 50;

// Carries the reason of a failure to the operation that catches it.
struct StoreError {
  const char* reason;
};

// Owns one SQLite connection; a failed open still gives a handle to close.
class Connection {
 public:
  Connection() = default;
  ~Connection() { sqlite3_close(m_db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Open(const std::string& utf8Path, int flags, const char* reason) {
    if (sqlite3_open_v2(utf8Path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
      throw StoreError{reason};
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  }

  void Exec(const char* sql, const char* reason,
            int (*callback)(void*, int, char**, char**) = nullptr, void* context = nullptr) {
    if (sqlite3_exec(m_db, sql, callback, context, nullptr) != SQLITE_OK) throw StoreError{reason};
  }

  sqlite3* Handle() const { return m_db; }

 private:
  sqlite3* m_db = nullptr;
};

// True when nothing is left at path afterwards.
bool DeleteIfPresent(const std::string& path) {
  unsigned error = 0;
  if (platform::PathExists(path)) platform::DeleteOneFile(path, &error);
  return !platform::PathExists(path);
}

bool ParseChecksum(const char* text, uint32_t* checksum) {
  if (*text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > UINT32_MAX) return false;
  }
  *checksum = static_cast<uint32_t>(value);
  return true;
}

struct ReadTarget {
  cfgbase* store;
  uint32_t* storedChecksum;
  // A checksum row whose value is no 32-bit decimal: the file reads as damaged.
  bool checksumUnreadable;
};

// One row of "records"; a non-zero result stops the query as failed.
int ReadRow(void* context, int columns, char** values, char** /*names*/) {
  ReadTarget* target = static_cast<ReadTarget*>(context);
  if (columns != 2 || values[0] == nullptr || values[1] == nullptr) return 1;
  if (std::strcmp(values[0], cfgbase::kChecksumKey) == 0) {
    if (!ParseChecksum(values[1], target->storedChecksum)) target->checksumUnreadable = true;
    return 0;
  }
  return target->store->SetValue(values[0], values[1]) ? 0 : 1;
}

bool WriteRecords(const std::string& utf8Path, const std::map<std::string, std::string>& entries,
                  uint32_t checksum) {
  try {
    Connection db;
    db.Open(utf8Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "open database failed!");
    // One transaction: a sync for the file rather than one for every row.
    // The file is a new one that takes its place only once complete.
    db.Exec("BEGIN", "Begin transaction failed!");
    db.Exec("DROP TABLE IF EXISTS records", "Drop records table failed!");
    db.Exec(kCreateTable, "Create records table failed!");
    for (const auto& entry : entries) {
      char* sql = sqlite3_mprintf("INSERT INTO records VALUES( %Q , %Q )", entry.first.c_str(),
                                  entry.second.c_str());
      if (sql == nullptr) throw StoreError{"Generate sql command failed!"};
      int result = sqlite3_exec(db.Handle(), sql, nullptr, nullptr, nullptr);
      sqlite3_free(sql);
      if (result != SQLITE_OK) throw StoreError{"Insert record failed!"};
    }
    char sql[256] = {};
    std::snprintf(sql, sizeof sql - 1, "INSERT INTO records VALUES( '$$checksum$$' , %u )",
                  static_cast<unsigned>(checksum));
    db.Exec(sql, "Insert checksum failed!");
    db.Exec("COMMIT", "Commit failed!");
  } catch (const StoreError&) {
    return false;
  }
  return true;
}

void CopyPages(sqlite3* destination, sqlite3* source) {
  sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
  if (backup == nullptr) throw StoreError{"sqlite3_backup_init failed!"};
  int result;
  do {
    result = sqlite3_backup_step(backup, kPagesPerStep);
    if (result == SQLITE_BUSY || result == SQLITE_LOCKED) sqlite3_sleep(kBusyPauseMs);
  } while (result == SQLITE_OK || result == SQLITE_BUSY || result == SQLITE_LOCKED);
  sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) throw StoreError{"backup database failed!"};
}

// The path as SQLite opens it: in the system's own form, in UTF-8.
std::string SqlitePath(const std::string& path) { return AnsiToUtf8(platform::NativePath(path)); }

// Builds destination + ".tmp" with makeFile and moves it over destination
// once complete; on any failure the destination is left as it was.
template <typename MakeFile>
bool ReplaceWithNewFile(const std::string& destination, MakeFile makeFile) {
  std::string temporary = destination + ".tmp";
  std::string temporaryUtf8 = SqlitePath(temporary);
  if (temporaryUtf8.empty() || !DeleteIfPresent(temporary)) return false;
  unsigned error = 0;
  if (makeFile(temporaryUtf8) && platform::RenameOver(temporary, destination, &error))
    return true;
  DeleteIfPresent(temporary);
  return false;
}

bool CopyDatabase(const std::string& source, const std::string& destination) {
  std::string sourceUtf8 = SqlitePath(source);
  if (sourceUtf8.empty()) return false;
  try {
    Connection from;
    from.Open(sourceUtf8, SQLITE_OPEN_READONLY, "open source db failed!");
    return ReplaceWithNewFile(destination, [&from](const std::string& utf8Path) {
      try {
        Connection to;
        to.Open(utf8Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                "open destination db failed!");
        CopyPages(to.Handle(), from.Handle());
      } catch (const StoreError&) {
        return false;
      }
      return true;
    });
  } catch (const StoreError&) {
    return false;
  }
}

}  // namespace

std::string AnsiToUtf8(const std::string& text) {
  std::string utf8;
  std::string reason;
  if (!platform::AnsiToUtf8(text, &utf8, &reason)) return std::string();
  return utf8;
}

bool dbcfg::Read(const std::string& path) {
  m_storedChecksum = 0;
  std::string utf8Path = SqlitePath(path);
  if (utf8Path.empty()) return false;
  try {
    Connection db;
    db.Open(utf8Path, SQLITE_OPEN_READONLY, "open database failed!");
    ReadTarget target{this, &m_storedChecksum, false};
    db.Exec("SELECT * FROM records", "Read records table failed!", ReadRow, &target);
    if (target.checksumUnreadable) return false;
  } catch (const StoreError&) {
    return false;
  }
  return GetChecksum() == m_storedChecksum;
}

bool dbcfg::Write(const std::string& path) {
  if (AnsiToUtf8(path).empty()) return false;
  uint32_t checksum = GetChecksum();
  return ReplaceWithNewFile(path, [this, checksum](const std::string& utf8Path) {
    return WriteRecords(utf8Path, m_entries, checksum);
  });
}

bool dbcfg::Restore(const std::string& path) { return CopyDatabase(path + ".bak", path); }

bool dbcfg::Backup(const std::string& path) { return CopyDatabase(path, path + ".bak"); }
