// The checks before cleaning on the shared sandbox server: what an account
// sees of the data folder, near misses of the round-trip checks that must
// pass, and the backup's disk space through a scripted meter. Whatever would
// make the whole server refuse (a trigger, a foreign key, a long name) is
// tested on sandboxes of its own (tests/e2e/refusal_scenarios_test.cpp):
// tests run in parallel here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cleaner/checks/backup_space.h"
#include "cleaner/ferrowick.h"
#include "db/sql_quote.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

// Answers with a fixed free space, or fails; remembers the folders asked about.
class ScriptedMeter : public DiskMeter {
 public:
  explicit ScriptedMeter(uint64_t freeBytes, bool fails = false)
      : m_freeBytes(freeBytes), m_fails(fails) {}
  bool Measure(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned* error) override {
    folders.push_back(folder);
    if (m_fails) {
      *error = 21;
      return false;
    }
    *freeBytes = m_freeBytes;
    *totalBytes = 1ULL << 40;
    return true;
  }
  std::vector<std::string> folders;

 private:
  uint64_t m_freeBytes;
  bool m_fails;
};

// The shared server's data folder as the program names it.
std::string SharedDataPath() {
  return WindowsPath(SharedSandboxRoot() + "/MYSQL/MySQL Server 5.0/data") + "\\";
}

uint64_t KiloBytesUp(uint64_t bytes) { return (bytes + 1023) / 1024; }

class ServerChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests run in parallel: each has schemas and a login of its own. The
    // second schema's name needs encoding in the data folder.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    db_ = ("sc_" + name).substr(0, 60);
    otherDb_ = ("sc x-" + name).substr(0, 60);
    user_ = ("sc_" + name).substr(0, 32);
    ASSERT_TRUE(sql_.ExecScript({
        "drop database if exists " + QuoteName(db_),
        "drop database if exists " + QuoteName(otherDb_),
        "drop user if exists " + Login(),
        "create database " + QuoteName(db_),
        "create database " + QuoteName(otherDb_),
        "create user " + Login() + " identified by 'checks-pw'",
        "grant select on " + QuoteName(db_) + ".* to " + Login(),
    })) << sql_.lastError();
  }
  void TearDown() override {
    sql_.ExecScript({"drop database if exists " + QuoteName(db_),
                     "drop database if exists " + QuoteName(otherDb_),
                     "drop user if exists " + Login()});
  }

  std::string Login() const { return "'" + user_ + "'@'127.0.0.1'"; }
  std::string Table(const std::string& db, const std::string& table) const {
    return QuoteName(db) + "." + QuoteName(table);
  }

  // A table with rows of a thousand bytes each.
  void MakeTable(const std::string& db, const std::string& table, const std::string& engine,
                 int rows = 0) {
    ASSERT_TRUE(sql_.Exec("create table " + Table(db, table) +
                          " (id int primary key, pad varchar(1000)) engine=" + engine))
        << sql_.lastError();
    if (rows > 0) {
      ASSERT_TRUE(sql_.Exec("insert into " + Table(db, table) +
                            " select seq, repeat('x', 1000) from seq_1_to_" + std::to_string(rows)))
          << sql_.lastError();
    }
  }

  DbConnInfo Account(bool ownSchemaOnly) const {
    DbConnInfo info = SandboxConnInfo(SharedSandboxRoot(), ownSchemaOnly ? db_ : "mysql");
    if (ownSchemaOnly) {
      info.user = user_;
      info.password = "checks-pw";
    }
    return info;
  }

  // A cleaner on the given data folder and disk.
  CFerrowick* MakeCleaner(const DbConnInfo& info, const std::string& dataPath,
                          DiskMeter* disk = DiskMeter::System()) {
    CleanerSetup setup = ConnectedSetup(info);
    setup.dataPath = dataPath;
    setup.diskMeter = disk;
    cleaner_.reset(new CFerrowick(setup));
    return cleaner_.get();
  }

  // The messages of the E lines.
  static std::vector<std::string> ErrorLines(const LogCapture& log) {
    std::vector<std::string> lines;
    const std::string text = log.Text();
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      const size_t bar = line.find("| ");
      if (line.size() > 15 && line[15] == 'E' && bar != std::string::npos) {
        lines.push_back(line.substr(bar + 2));
      }
    }
    return lines;
  }

  std::string db_;
  std::string otherDb_;
  std::string user_;
  SandboxSql sql_{SharedSandboxRoot()};
  std::unique_ptr<CFerrowick> cleaner_;
  LogCapture log_;
};

TEST_F(ServerChecksTest, TablesTheAccountCannotSeeRefuseTheRun) {
  MakeTable(db_, "t-own", "innodb", 3);
  MakeTable(db_, "a\\b", "myisam");
  ASSERT_TRUE(
      sql_.Exec("create view " + Table(db_, "v own") + " as select id from " + Table(db_, "t-own")))
      << sql_.lastError();
  MakeTable(otherDb_, "hidden-a", "innodb", 2);
  MakeTable(otherDb_, "hidden b", "myisam");
  MakeTable(otherDb_, "hidden\\c", "innodb");
  MakeTable(otherDb_, "\xE4\xB8\xAD\xE6\x96\x87", "innodb");
  ASSERT_TRUE(sql_.Exec("create view " + Table(otherDb_, "hidden_v") + " as select id from " +
                        Table(otherDb_, "hidden-a")))
      << sql_.lastError();

  struct Case {
    const char* account;
    bool ownSchemaOnly;
    bool passes;
  };
  const Case cases[] = {{"root", false, true}, {"own schema only", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    LogCapture log;
    CFerrowick* cleaner = MakeCleaner(Account(c.ownSchemaOnly), SharedDataPath());

    const Status checked = cleaner->PartsForTests().checks.CheckServerBeforeCleaning();
    EXPECT_EQ(checked.ok(), c.passes) << log.Text();
    EXPECT_EQ(checked.message.find("the account can't see: ") != std::string::npos, !c.passes)
        << checked.message;

    const std::string hidden = "the account can't see 5 table(s) of schema " + otherDb_ +
                               " in the data folder, any InnoDB table among them would be lost: "
                               "hidden b, hidden-a, hidden\\c, hidden_v, \xE4\xB8\xAD\xE6\x96\x87";
    EXPECT_EQ(log.CountMessage(hidden), c.passes ? 0 : 1) << log.Text();
    EXPECT_FALSE(log.Contains("of schema " + db_ + " in the data folder"));
    // The account granted on its own schema alone cannot see the server's
    // own tables either.
    EXPECT_EQ(log.Contains("of schema mysql in the data folder"), !c.passes);
  }
  EXPECT_EQ(sql_.Tables(otherDb_).size(), 5u);
}

TEST_F(ServerChecksTest, NearMissesOfTheRoundTripChecksPass) {
  // The longest name that takes the prefix, a long name that is no InnoDB
  // table, and a trigger on a table the cleaning does not move.
  MakeTable(db_, std::string(53, 'n'), "innodb", 1);
  MakeTable(db_, std::string(54, 'm'), "myisam", 1);
  MakeTable(db_, "audited", "myisam");
  MakeTable(db_, "audit_log", "myisam");
  ASSERT_TRUE(sql_.Exec("create trigger " + Table(db_, "audit_insert") + " after insert on " +
                        Table(db_, "audited") + " for each row insert into " +
                        Table(db_, "audit_log") + " values (new.id, 'seen')"))
      << sql_.lastError();
  CFerrowick* cleaner = MakeCleaner(Account(false), SharedDataPath());

  EXPECT_TRUE(cleaner->PartsForTests().checks.CheckServerBeforeCleaning().ok()) << log_.Text();
  EXPECT_EQ(ErrorLines(log_), std::vector<std::string>{});
  EXPECT_TRUE(log_.Contains("| server version "));
}

TEST_F(ServerChecksTest, AFolderThatIsNotTheServersDataFolderRefuses) {
  TempFolder temp;
  fs::create_directories(temp.root() / "empty" / "logdb1");
  struct Case {
    const char* folder;
    std::string error;  // the start of the one E line
  };
  const std::string root = WindowsPath(temp.root().string());
  const Case cases[] = {
      // The code is the system's: "file" or "path not found".
      {"no-data", "can't list the data folder " + root + "\\no-data\\ ("},
      {"empty", "the data folder " + root +
                    "\\empty\\ holds no mysql schema folder: it is not "
                    "the server's data folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    LogCapture log;
    CFerrowick* cleaner = MakeCleaner(Account(false), root + "\\" + c.folder + "\\");

    const Status refused = cleaner->PartsForTests().checks.CheckServerBeforeCleaning();
    EXPECT_EQ(refused.kind, Status::Kind::kFailed);
    EXPECT_EQ(refused.subject, root + "\\" + c.folder + "\\");
    const std::vector<std::string> errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u) << log.Text();
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
  }
}

// The backup's need on a data folder of the test's own, where a table has a
// file of its own when the folder holds one; the account sees only the
// test's schema, so no other test's tables count.
TEST_F(ServerChecksTest, SpaceForBackupCountsSharedTablesAndTheLargestOwnFile) {
  // Distinct sizes, so that a table counted wrongly changes the need.
  const std::map<std::string, int> innodbRows = {
      {"shared_small", 0}, {"own_small", 20}, {"shared_big", 120}, {"own_big", 240}};
  for (const auto& table : innodbRows) MakeTable(db_, table.first, "innodb", table.second);
  // Neither needs new space: a copy left by an interrupted backup, and a
  // table that is no InnoDB table.
  MakeTable(db_, std::string(kBackupPrefix) + "left", "innodb", 300);
  MakeTable(db_, "notes", "myisam", 300);
  // Fresh statistics, which nothing changes before the cleaner reads them.
  EXPECT_EQ(
      sql_.Query("analyze table " + Table(db_, "shared_small") + ", " + Table(db_, "own_small") +
                 ", " + Table(db_, "shared_big") + ", " + Table(db_, "own_big"))
          .size(),
      4u)
      << sql_.lastError();
  std::map<std::string, uint64_t> bytes;
  for (RecordRow& row : sql_.Query("select table_name, data_length + index_length as b from "
                                   "information_schema.tables where engine = 'innodb' and "
                                   "table_schema = '" +
                                   EscapeText(db_) + "'")) {
    bytes[row["table_name"]] = std::strtoull(row["b"].c_str(), nullptr, 10);
  }
  std::set<uint64_t> distinct;
  for (const auto& table : innodbRows) distinct.insert(bytes[table.first]);
  ASSERT_EQ(distinct.size(), innodbRows.size());

  struct Case {
    const char* name;
    std::vector<std::string> ownFiles;
  };
  const Case cases[] = {
      {"every table in the shared tablespace", {}},
      {"the own files of the two own tables", {"own_small", "own_big"}},
      {"the smaller own file only", {"own_small"}},
      {"every table with a file of its own",
       {"shared_small", "own_small", "shared_big", "own_big", std::string(kBackupPrefix) + "left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    fs::create_directories(temp.root() / db_);
    for (const std::string& table : c.ownFiles) std::ofstream(temp.root() / db_ / (table + ".ibd"));
    const std::string dataPath = WindowsPath(temp.root().string()) + "\\";
    uint64_t shared = 0;
    uint64_t largestOwn = 0;
    uint64_t largest = 0;
    for (const auto& table : innodbRows) {
      const bool own =
          std::find(c.ownFiles.begin(), c.ownFiles.end(), table.first) != c.ownFiles.end();
      if (own) largestOwn = std::max(largestOwn, bytes[table.first]);
      if (!own) shared += bytes[table.first];
      largest = std::max(largest, bytes[table.first]);
    }
    const uint64_t need = ((shared + largestOwn) * 3 + 1) / 2 + largest + kBackupSpareBytes;

    for (const uint64_t freeBytes : {need - 1, need}) {
      const bool fits = freeBytes == need;
      SCOPED_TRACE(fits ? "just enough" : "one byte short");
      LogCapture log;
      ScriptedMeter disk(freeBytes);
      CFerrowick* cleaner = MakeCleaner(Account(true), dataPath, &disk);

      const Status space = cleaner->PartsForTests().checks.CheckSpaceForBackup();
      EXPECT_EQ(space.ok(), fits) << log.Text();
      EXPECT_EQ(space.subject, fits ? std::string() : dataPath);

      EXPECT_EQ(disk.folders, std::vector<std::string>{dataPath});
      const std::string needText = std::to_string(KiloBytesUp(need)) + " KB";
      const std::string freeText = std::to_string(freeBytes / 1024) + " KB";
      EXPECT_EQ(
          log.CountMessage("the backup needs " + needText + " (tables in the shared tablespace " +
                           std::to_string(KiloBytesUp(shared)) +
                           " KB, largest table with a file of its own " +
                           std::to_string(KiloBytesUp(largestOwn)) +
                           " KB, copies rewritten under their lock " +
                           std::to_string(KiloBytesUp(largest)) + " KB), " + freeText +
                           " are free on the disk of " + dataPath),
          1)
          << log.Text();
      const std::string refusal =
          "| not enough disk space for the backup: it needs " + needText + ", " + freeText +
          " are free on the disk of " + dataPath + "; the largest tables: " + db_ + ".own_big (" +
          std::to_string(KiloBytesUp(bytes["own_big"])) + " KB), " + db_ + ".shared_big (";
      EXPECT_EQ(log.Contains(refusal), !fits) << log.Text();
    }
  }
}

TEST_F(ServerChecksTest, ADiskThatCannotBeMeasuredRefusesTheBackup) {
  ScriptedMeter disk(0, /*fails=*/true);
  CFerrowick* cleaner = MakeCleaner(Account(true), "D:\\data\\", &disk);

  const Status refused = cleaner->PartsForTests().checks.CheckSpaceForBackup();
  EXPECT_EQ(refused.kind, Status::Kind::kFailed);
  EXPECT_EQ(refused.subject, "D:\\data\\");
  EXPECT_NE(refused.message.find("(21)"), std::string::npos) << refused.message;
  EXPECT_EQ(ErrorLines(log_),
            std::vector<std::string>{"GetDiskFreeSpaceEx(D:\\data\\) failed(21), "
                                     "the space for the backup can't be checked"});
}

}  // namespace
