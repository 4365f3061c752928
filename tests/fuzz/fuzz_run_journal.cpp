// The run journal (bin\ferrowick-journal.db) as a later run reads it back.
// An input that starts like an SQLite file is the journal file itself. Any
// other input is a list of rows, one a line, "key=value" split at the first
// "=" (a line without one is a row whose value is NULL), written into a
// "records" table without constraints, so that keys repeat, are empty or
// hold any bytes. A list that names no checksum row gets the one its rows
// need: a journal whose rows are all whole must then load, and hold them.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cleaner/mover/run_journal.h"
#include "config/dbcfg.h"
#include "logging/log_writer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // with its zero byte: 16 bytes
constexpr char kRowsKeyPrefix[] = "rows\t";
constexpr char kFreshInnodbFilesKey[] = "fresh innodb files";

struct Row {
  std::string key;
  bool hasValue;
  std::string value;
};

std::vector<Row> ParseRows(const std::string& text) {
  std::vector<Row> rows;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(begin, end - begin);
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      rows.push_back({line, false, std::string()});
    } else {
      rows.push_back({line.substr(0, equals), true, line.substr(equals + 1)});
    }
    begin = end + 1;
  }
  return rows;
}

// The text as the reader gets it from SQLite: up to its first zero byte.
std::string AsRead(const std::string& text) { return std::string(text.c_str()); }

bool IsChecksumRow(const Row& row) { return AsRead(row.key) == cfgbase::kChecksumKey; }

void Exec(sqlite3* db, const char* sql) {
  FUZZ_CHECK(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK);
}

void WriteJournal(const std::string& path, const std::vector<Row>& rows) {
  sqlite3* db = nullptr;
  FUZZ_CHECK(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr) == SQLITE_OK);
  // Durability is of no use to a file read back at once.
  Exec(db, "PRAGMA journal_mode = OFF");
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "BEGIN");
  Exec(db, "CREATE TABLE records ( `key` , `value` )");
  sqlite3_stmt* insert = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(db, "INSERT INTO records VALUES ( ? , ? )", -1, &insert,
                                nullptr) == SQLITE_OK);
  for (const Row& row : rows) {
    sqlite3_bind_text(insert, 1, row.key.data(), static_cast<int>(row.key.size()),
                      SQLITE_TRANSIENT);
    if (row.hasValue) {
      sqlite3_bind_text(insert, 2, row.value.data(), static_cast<int>(row.value.size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(insert, 2);
    }
    FUZZ_CHECK(sqlite3_step(insert) == SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  FUZZ_CHECK(sqlite3_close(db) == SQLITE_OK);
}

void DropLogLine(const std::string& /*line*/) {}

// Reads what a loaded journal answers; the sanitizers watch.
void AskEverything(const RunJournal& journal, const std::vector<Row>& rows) {
  journal.CopyCount();
  journal.FreshInnodbFiles();
  for (const Row& row : rows) {
    const std::string key = AsRead(row.key);
    if (key.rfind(kRowsKeyPrefix, 0) != 0) continue;
    const std::string names = key.substr(std::strlen(kRowsKeyPrefix));
    const size_t tab = names.find('\t');
    if (tab != std::string::npos) journal.CopyRows(names.substr(0, tab), names.substr(tab + 1));
  }
}

}  // namespace

// A journal that cannot be read logs an E line: no log file is made here.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SetLogLineSink(DropLogLine);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzInputFile file("ferrowick-journal.db");

  const std::string input(reinterpret_cast<const char*>(data), size);
  if (input.compare(0, sizeof kSqliteMagic, kSqliteMagic, sizeof kSqliteMagic) == 0) {
    file.Write(data, size);
    RunJournal journal(file.Path());
    if (journal.Load()) AskEverything(journal, {});
    return 0;
  }

  std::vector<Row> rows = ParseRows(input);
  // What the reader must find: the rows as it reads them, the last of each key.
  dbcfg expected;
  bool whole = true;
  bool namesChecksum = false;
  for (const Row& row : rows) {
    namesChecksum = namesChecksum || IsChecksumRow(row);
    if (IsChecksumRow(row)) continue;
    whole = whole && row.hasValue && expected.SetValue(AsRead(row.key), AsRead(row.value));
  }
  if (!namesChecksum) {
    rows.push_back({cfgbase::kChecksumKey, true, std::to_string(expected.GetChecksum())});
  }
  file.Clear();
  WriteJournal(file.Path(), rows);

  RunJournal journal(file.Path());
  const bool loaded = journal.Load();
  if (whole && !namesChecksum) {
    FUZZ_CHECK(loaded);
    size_t copies = 0;
    for (const auto& entry : expected.Entries()) {
      copies += entry.first.rfind(kRowsKeyPrefix, 0) == 0;
    }
    FUZZ_CHECK(journal.CopyCount() == copies);
    const auto fresh = expected.Entries().find(kFreshInnodbFilesKey);
    FUZZ_CHECK(journal.FreshInnodbFiles() ==
               (fresh != expected.Entries().end() && fresh->second == "yes"));
  }
  if (loaded) AskEverything(journal, rows);
  return 0;
}
