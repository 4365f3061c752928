/*
 * Drives the key/value store against real SQLite files in temporary folders and checks both what
 * reaches the disk and what comes back. Entries live in memory, go to the "records" table together
 * with a checksum row, and are checked against that row when read. Two helpers go round the store
 * with plain SQL: one plants rows that the store itself would not write, the other shows the rows
 * as they are on disk. Reloads go through a separate store object, so entries still in memory from
 * the writing cannot hide a loss.
 */
#include "config/dbcfg.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Runs SQL on a file directly, outside the store.
void Execute(const std::string& path, const std::string& sql) {
  // ASSERT_EQ returns from the function it stands in, which is why this helper returns void. A
  // failed open ends the helper but not the test that called it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  // The text in message was allocated by SQLite, so it has to go back through sqlite3_free, and
  // only after the check above has printed it. Freeing null, as after a success, does nothing.
  sqlite3_free(message);
  sqlite3_close(db);
}

// Every row of "records" in key order; NULL reads as "<null>".
Rows ReadRows(const std::string& path) {
  Rows rows;
  sqlite3* db = nullptr;
  // Opening read-only keeps this look at the file from creating or changing it. If the open fails,
  // the result is an empty list, which no written store gives, since even an empty one has its
  // checksum row.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT `key`, `value` FROM records ORDER BY `key`",
        [](void* context, int, char** values, char**) {
          // The key column is NOT NULL, so only the value needs the null check; building a
          // std::string from a null pointer is undefined.
          static_cast<Rows*>(context)->emplace_back(values[0],
                                                    values[1] != nullptr ? values[1] : "<null>");
          return 0;
        },
        &rows, nullptr);
  }
  // Stands outside the if because SQLite can hand out a connection even when opening fails, and
  // closing null is harmless.
  sqlite3_close(db);
  return rows;
}

// `value` accepts NULL so that a damaged row can be planted, while the primary key refuses a
// second row with the same key.
const char kCreate[] =
    "CREATE TABLE records ( `key` TEXT NOT NULL ,`value` TEXT NULL , PRIMARY KEY (`key`) );";

// Each byte is XORed into one of four 8-bit lanes of the 32-bit start value, key bytes before
// value bytes. For "a" = "b", 0x61 goes to lane 0 and 0x62, shifted by 8, to lane 1.
TEST(cfgbase, ChecksumXorsBytesIntoRollingLanes) {
  dbcfg store;
  EXPECT_EQ(store.GetChecksum(), cfgbase::kChecksumStart);
  ASSERT_TRUE(store.SetValue("a", "b"));
  EXPECT_EQ(store.GetChecksum(), cfgbase::kChecksumStart ^ 0x61u ^ (0x62u << 8));

  // Lanes carry on across texts and entries: "ab" "c" "d" "e" -> lanes 0 1 2 3 0.
  dbcfg rolling;
  // "d" is set before "ab" on purpose: the expected value follows key order, so the order of the
  // SetValue calls must not influence the checksum.
  ASSERT_TRUE(rolling.SetValue("d", "e"));
  ASSERT_TRUE(rolling.SetValue("ab", "c"));
  EXPECT_EQ(rolling.GetChecksum(), cfgbase::kChecksumStart ^ 0x61u ^ (0x62u << 8) ^
                                       (0x63u << 16) ^ (0x64u << 24) ^ 0x65u);
}

TEST(cfgbase, SetValueRefusesAnEmptyKeyAndOverwrites) {
  dbcfg store;
  EXPECT_FALSE(store.SetValue("", "x"));
  EXPECT_TRUE(store.SetValue("k", "1"));
  EXPECT_TRUE(store.SetValue("k", "2"));
  EXPECT_EQ(store.Entries(), (std::map<std::string, std::string>{{"k", "2"}}));
}

// The checksum row is written even with no entries, as decimal text of the start value. It is
// bookkeeping: reading uses it up and does not list it among the entries.
TEST(dbcfg, EmptyStoreHoldsOnlyTheChecksumRow) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  ASSERT_TRUE(dbcfg().Write(path));
  EXPECT_EQ(ReadRows(path), (Rows{{"$$checksum$$", std::to_string(cfgbase::kChecksumStart)}}));
  dbcfg reader;
  EXPECT_TRUE(reader.Read(path));
  EXPECT_TRUE(reader.Entries().empty());
}

TEST(dbcfg, EntriesRoundTrip) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg store;
  // Quotes would break SQL text that is not escaped, and the empty value must come back as an
  // empty string, not as NULL, which makes a read fail.
  ASSERT_TRUE(store.SetValue("quote", "it's 'quoted'"));
  ASSERT_TRUE(store.SetValue("empty", ""));
  ASSERT_TRUE(store.SetValue("path", "D:\\x\\y"));
  ASSERT_TRUE(store.Write(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  dbcfg reader;
  ASSERT_TRUE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), store.Entries());
  // StoredChecksum is the number found in the file, GetChecksum the one worked out from the
  // entries; equality shows the writer's number arrived unchanged.
  EXPECT_EQ(reader.StoredChecksum(), store.GetChecksum());
}

// A write is not a merge: "old" exists only in the first store, so it must be gone once the second
// has written to the same path.
TEST(dbcfg, WriteReplacesTheWholeFile) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg first;
  ASSERT_TRUE(first.SetValue("old", "1"));
  ASSERT_TRUE(first.Write(path));
  dbcfg second;
  ASSERT_TRUE(second.SetValue("new", "2"));
  ASSERT_TRUE(second.Write(path));
  dbcfg reader;
  ASSERT_TRUE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), second.Entries());
}

// Each case gets a table of its own with something wrong in its rows, and Read must answer false,
// not accept part of the data silently.
TEST(dbcfg, DamagedFilesReadFalse) {
  const std::string checksumOfAB =
      std::to_string(cfgbase::kChecksumStart ^ 0x61u ^ (0x62u << 8));
  const std::pair<const char*, std::string> cases[] = {
      {"null value", "INSERT INTO records VALUES('a', NULL);"
                     "INSERT INTO records VALUES('$$checksum$$', " + checksumOfAB + ");"},
      {"no checksum row", "INSERT INTO records VALUES('a', 'b');"},
      {"wrong checksum", "INSERT INTO records VALUES('a', 'b');"
                         "INSERT INTO records VALUES('$$checksum$$', 1);"},
      {"checksum not a number", "INSERT INTO records VALUES('a', 'b');"
                                "INSERT INTO records VALUES('$$checksum$$', 'x');"},
      {"empty key", "INSERT INTO records VALUES('', 'b');"
                    "INSERT INTO records VALUES('$$checksum$$', " + checksumOfAB + ");"},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    std::string path = folder.Path(std::string(c.first) + ".db");
    Execute(path, kCreate + c.second);
    dbcfg reader;
    EXPECT_FALSE(reader.Read(path)) << c.first;
  }

  // The control: the same rows with the right checksum read true.
  std::string path = folder.Path("good.db");
  // The std::string wrapper is needed because kCreate and a literal are both character arrays,
  // which + cannot join.
  Execute(path, kCreate + std::string("INSERT INTO records VALUES('a', 'b');"
                                      "INSERT INTO records VALUES('$$checksum$$', ") +
                    checksumOfAB + ");");
  dbcfg reader;
  EXPECT_TRUE(reader.Read(path));
}

// A false result does not roll anything back. The file lacks its checksum row, yet "a" is added
// beside "kept", so a caller must not take false to mean that the store is unchanged.
TEST(dbcfg, EntriesReadFromADamagedFileStayInMemory) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  Execute(path, kCreate + std::string("INSERT INTO records VALUES('a', 'b');"));
  dbcfg reader;
  ASSERT_TRUE(reader.SetValue("kept", "1"));
  EXPECT_FALSE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), (std::map<std::string, std::string>{{"a", "b"}, {"kept", "1"}}));
}

// '+5' is refused as a checksum, but the failure is only remembered until the rows are through:
// "a" is loaded and the result is still false.
TEST(dbcfg, AnUnreadableChecksumDoesNotStopTheRowsAfterIt) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  // The checksum row comes first in the table: the rows after it still load.
  Execute(path, kCreate + std::string("INSERT INTO records VALUES('$$checksum$$', '+5');"
                                      "INSERT INTO records VALUES('a', 'b');"));
  dbcfg reader;
  EXPECT_FALSE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), (std::map<std::string, std::string>{{"a", "b"}}));
}

TEST(dbcfg, AnsiToUtf8KeepsPlainText) {
  EXPECT_EQ(AnsiToUtf8("C:\\data\\store.db"), "C:\\data\\store.db");
  EXPECT_EQ(AnsiToUtf8(""), "");
}

// SQLite's plain open call creates a missing database, so the second check makes sure that a
// failed read leaves no new file behind.
TEST(dbcfg, MissingFileReadsFalse) {
  TempFolder folder;
  dbcfg reader;
  EXPECT_FALSE(reader.Read(folder.Path("absent.db")));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("absent.db")));
}

// SetValue accepts the reserved key, so the clash shows up only during Write. By then "c" and
// other rows may be in the temporary file, which must vanish while the earlier file keeps both its
// entries.
TEST(dbcfg, FailedWriteKeepsThePreviousFile) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg good;
  ASSERT_TRUE(good.SetValue("a", "1"));
  ASSERT_TRUE(good.SetValue("b", "2"));
  ASSERT_TRUE(good.Write(path));

  // The reserved key is written as an entry, then the checksum row collides.
  dbcfg bad;
  ASSERT_TRUE(bad.SetValue("c", "3"));
  ASSERT_TRUE(bad.SetValue(cfgbase::kChecksumKey, "0"));
  EXPECT_FALSE(bad.Write(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  dbcfg reader;
  ASSERT_TRUE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), good.Entries());
}

TEST(dbcfg, BackupAndRestoreCopyTheFile) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg first;
  ASSERT_TRUE(first.SetValue("version", "1"));
  ASSERT_TRUE(first.Write(path));
  ASSERT_TRUE(first.Backup(path));
  EXPECT_EQ(ReadRows(path + ".bak"), ReadRows(path));

  // Version 2 overwrites the main file but not the ".bak" copy, so reading version 1 after Restore
  // proves that the content came from the copy.
  dbcfg second;
  ASSERT_TRUE(second.SetValue("version", "2"));
  ASSERT_TRUE(second.Write(path));
  ASSERT_TRUE(second.Restore(path));
  dbcfg reader;
  ASSERT_TRUE(reader.Read(path));
  EXPECT_EQ(reader.Entries(), first.Entries());
}

TEST(dbcfg, BackupFailsWhenTheOldCopyCannotBeDeleted) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg store;
  ASSERT_TRUE(store.SetValue("k", "v"));
  ASSERT_TRUE(store.Write(path));
  // A file delete cannot remove a folder, even for root (to whom a read-only
  // mode is no obstacle), so a non-empty folder stands in for a ".bak" that
  // cannot be deleted.
  std::filesystem::create_directory(path + ".bak");
  std::string inside = folder.Write("store.db.bak/keep", "content");

  EXPECT_FALSE(store.Backup(path));
  EXPECT_TRUE(std::filesystem::is_directory(path + ".bak"));
  EXPECT_EQ(TempFolder::ReadBytes(inside), "content");
  // The unfinished copy must be cleaned up too, not just the old ".bak" left alone.
  EXPECT_FALSE(std::filesystem::exists(path + ".bak.tmp"));
}

TEST(dbcfg, RestoreWithoutACopyLeavesTheFile) {
  TempFolder folder;
  std::string path = folder.Path("store.db");
  dbcfg store;
  ASSERT_TRUE(store.SetValue("k", "v"));
  ASSERT_TRUE(store.Write(path));
  // Whole bytes are compared, which also catches a file rewritten with equal rows.
  std::string before = TempFolder::ReadBytes(path);

  EXPECT_FALSE(store.Restore(path));
  EXPECT_EQ(TempFolder::ReadBytes(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

}  // namespace
