// The disk-space guard: its decisions driven through a scripted disk meter,
// with real day tables in the sandbox and real attachment, log-table and
// table-file folders in a temporary tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

// The order counts: the deletion test looks for the log lines in this sequence, with mailproxy's
// own day folder after those of its three subfolders.
const char* const kAttachmentFolders[] = {
    "yqtrace", "ips", "mailproxy/delaysnd", "mailproxy/smtplog", "mailproxy/pop3log", "mailproxy"};

constexpr uint64_t kKb = 1024;

// Answers with the next free size of its script (the last one repeats) and
// a fixed total; remembers the folders it was asked about.
class ScriptedMeter : public DiskMeter {
 public:
  ScriptedMeter(uint64_t totalKb, std::vector<uint64_t> freeKb)
      : m_totalKb(totalKb), m_freeKb(std::move(freeKb)) {}
  bool Measure(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned* error) override {
    // Recorded before the script is looked at, so a failed measurement is counted too; the tests
    // use the size of this list as the number of measurements.
    folders.push_back(folder);
    // An empty script stands for a disk that can't be measured. Leaving here also keeps the index
    // below from wrapping around at 0 - 1.
    if (m_freeKb.empty()) {
      *error = 21;
      return false;
    }
    // The list already holds this call, so the first call gives index 0. With a script of three
    // sizes, the fifth call gives min(5, 3) - 1 = 2, the last one.
    const size_t index = std::min(folders.size(), m_freeKb.size()) - 1;
    // Bytes that do not fill a whole KB are dropped by the guard.
    *freeBytes = m_freeKb[index] * kKb + 1023;
    *totalBytes = m_totalKb * kKb + 1023;
    return true;
  }
  std::vector<std::string> folders;

 private:
  uint64_t m_totalKb;
  std::vector<uint64_t> m_freeKb;
};

// The tables are real ones on the sandbox server, but the cleaner's data, attachment and log
// folders lie in the temporary tree. A table therefore has a file the guard can find only where a
// test plants one with MakeTableFile.
class DiskGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests run in parallel: each has schemas and a login of its own.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Schema names are cut to MySQL's 64 characters and the login below to its 32. The names go
    // into the SQL unquoted, which works because they hold just letters, digits and underscores.
    db_ = ("dg_" + name).substr(0, 64);
    otherDb_ = ("dg2_" + name).substr(0, 64);
    user_ = ("dg_" + name).substr(0, 32);
    fs::create_directories(root_ / "data" / db_);
    // Leftovers of a broken-off run are dropped first, the login included, since one test creates
    // that login itself and would fail if it existed.
    ASSERT_TRUE(sql_.ExecScript({
        "drop database if exists " + db_,
        "drop database if exists " + otherDb_,
        "drop user if exists " + Login(),
        "create database " + db_,
        "create database " + otherDb_,
    })) << sql_.lastError();
  }
  void TearDown() override {
    sql_.ExecScript({"drop database if exists " + db_, "drop database if exists " + otherDb_,
                     "drop user if exists " + Login()});
  }

  // Starts a new script with an empty list of folders, and replaces the cleaner of an earlier
  // call. The returned pointer is owned by the fixture and is good until the next call, which is
  // why the looping tests fetch it anew for each case.
  CFerrowick* MakeCleaner(uint64_t totalKb, std::vector<uint64_t> freeKb,
                          const DbConnInfo& info = SandboxConnInfo(SharedSandboxRoot())) {
    meter_.reset(new ScriptedMeter(totalKb, std::move(freeKb)));
    CleanerSetup setup = ConnectedSetup(info, root_.string());
    setup.logPath = WindowsPath(root_.string()) + "\\log\\";
    // The setup gets a plain pointer; meter_ stays the owner and must live as long as the cleaner
    // uses it.
    setup.diskMeter = meter_.get();
    cleaner_.reset(new CFerrowick(setup));
    return cleaner_.get();
  }
  void MakeTables(const std::string& db, const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
      ASSERT_TRUE(sql_.Exec("create table " + db + "." + table + " (auto_id int) engine=innodb"))
          << sql_.lastError();
    }
  }
  // A day of a database on disk: its six attachment folders and its
  // log-table folder, each holding a file.
  void MakeDayFolders(const std::string& db, const std::string& day) {
    for (const char* folder : kAttachmentFolders) {
      fs::create_directories(root_ / "attach" / db / folder / day);
      std::ofstream(root_ / "attach" / db / folder / day / "a.eml") << "x";
    }
    fs::create_directories(root_ / "log" / (db + "logtable") / day);
    std::ofstream(root_ / "log" / (db + "logtable") / day / "t.log") << "x";
  }
  int DayFoldersLeft(const std::string& db, const std::string& day) const {
    // Each folder that exists adds 1, so 7 means an untouched day, 6 one without its log-table
    // folder, 1 one without its attachments and 0 a day fully purged.
    int left = fs::exists(root_ / "log" / (db + "logtable") / day);
    for (const char* folder : kAttachmentFolders) {
      left += fs::exists(root_ / "attach" / db / folder / day);
    }
    return left;
  }
  // A table file of the given size (sparse: only its size is measured).
  std::string MakeTableFile(const std::string& table, uint64_t sizeKb,
                            const std::string& extension = ".ibd") {
    const fs::path file = root_ / "data" / db_ / (table + extension);
    std::ofstream(file).close();
    // The 1023 extra bytes don't fill a KB and must not show in the guard's numbers: a file of
    // 10485760 KB has to give exactly 15728640 KB at a factor of 1.5.
    fs::resize_file(file, sizeKb * kKb + 1023);
    // The answer is the .ibd path even when a .MYD or .MYI file was made, so it is of use just for
    // the default extension.
    return TableFilePath(table);
  }
  // Spells the path the way the guard logs it; the file need not exist.
  std::string TableFilePath(const std::string& table) const {
    return WindowsPath(root_.string()) + "\\data\\" + db_ + "\\" + table + ".ibd";
  }

  std::string Login() const { return "'" + user_ + "'@'127.0.0.1'"; }

  TempFolder temp_;
  // Refers into temp_, so it has to be declared after it.
  const fs::path& root_ = temp_.root();
  std::string db_;
  std::string otherDb_;
  std::string user_;
  SandboxSql sql_{SharedSandboxRoot()};
  // Declared before cleaner_, so that it is destroyed after the cleaner that holds a pointer to
  // it.
  std::unique_ptr<ScriptedMeter> meter_;
  std::unique_ptr<CFerrowick> cleaner_;
  LogCapture log_;
};

// The expected values agree with adding 0.5 to x, cutting toward zero and taking the result from
// 100. So 1.5 becomes 2 and gives 98, 1.49 becomes 1 and gives 99, and -3.7 becomes -3 and gives
// 103: an addition larger than the free space goes past 100.
TEST_F(DiskGuardTest, PercentInUseAfterTheAdditionRoundsHalvesUp) {
  struct Case {
    uint64_t freeKb;
    long long addKb;
    int percent;
  };
  // A disk of 10000000 KB: x = 100 * (free - add) / total.
  const Case cases[] = {
      {1500000, 1000000, 95},  // x = 5.0
      {1100000, 1000000, 99},  // x = 1.0
      {1150000, 1000000, 98},  // x = 1.5
      {1149000, 1000000, 99},  // x = 1.49
      {1154999, 1000000, 98},  // x = 1.54999
      {630000, 1000000, 103},  // x = -3.7
      {10000000, 0, 0},        // an empty disk
  };
  for (const Case& c : cases) {
    CFerrowick* cleaner = MakeCleaner(10000000, {c.freeKb});
    // The scripted meter answers for whatever folder it is asked about, so no drive D is needed.
    EXPECT_EQ(cleaner->PartsForTests().diskGuard.DiskUsePercentAfter("D:\\data\\", c.addKb), c.percent)
        << c.freeKb << " - " << c.addKb;
  }
}

// The answer -1 does not count as a full disk in WouldFillDisk. EnsureSpaceToConvert is stricter
// and refuses the copy when the disk can't be measured, as a later test shows.
TEST_F(DiskGuardTest, ADiskThatCannotBeMeasuredCountsAsHavingRoom) {
  CFerrowick* cleaner = MakeCleaner(104857600, {});
  const std::string file = MakeTableFile("A20100103", 10485760);

  EXPECT_EQ(cleaner->PartsForTests().diskGuard.DiskUsePercentAfter("D:\\data\\", 1), -1);
  // The later WouldFillDisk call measures the folder of the table's file, so its failure would
  // carry another path and not add to this count.
  EXPECT_EQ(log_.CountMessage("GetDiskFreeSpaceEx(D:\\data\\) failed(21)"), 1);
  EXPECT_FALSE(cleaner->PartsForTests().diskGuard.WouldFillDisk(file, 10485760, 1.5f));
  EXPECT_EQ(log_.CountMessage("after add(15728640) for file " + file + " is (-1%)!"), 1);
}

TEST_F(DiskGuardTest, RoomForTheCopyPurgesNothing) {
  MakeTables(db_, {"A20100101", "A20100103"});
  MakeDayFolders(db_, "20100101");
  // The copy is reckoned at 1.5 times the table file: 10485760 KB become 15728640. From 20971520
  // KB free that leaves 5242880, which is 5 % of the disk, so 95 % is in use.
  CFerrowick* cleaner = MakeCleaner(104857600, {20971520});
  const std::string file = MakeTableFile("A20100103", 10485760);

  EXPECT_TRUE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100103").ok());
  EXPECT_EQ(log_.CountMessage("strDBFilePath = " + file), 1);
  EXPECT_EQ(log_.CountMessage("after add(15728640) for file " + file + " is (95%)!"), 1);
  EXPECT_EQ(log_.CountMessage("Space is available to convert table of " + db_ + ".A20100103"), 1);
  // One measurement is enough when there is room, and it is asked for the folder of the database,
  // with its closing backslash, not for the file.
  EXPECT_EQ(meter_->folders,
            std::vector<std::string>{WindowsPath(root_.string()) + "\\data\\" + db_ + "\\"});
  EXPECT_EQ(sql_.Tables(db_), (std::vector<std::string>{"A20100101", "A20100103"}));
  EXPECT_EQ(DayFoldersLeft(db_, "20100101"), 7);
}

TEST_F(DiskGuardTest, PurgesTheOldestDaysOneByOneUntilTheCopyFits) {
  // The purge goes by the day at the end of the name, whatever stands before it: the A, B, C and
  // MidTUA4H tables of a purged day all go.
  MakeTables(db_, {"A20100101", "B20100101", "MidTUA4H20100101", "A20100102", "C20100102",
                   "A20100103", "A20100104"});
  // The same day in another database has to survive, tables and folders alike.
  MakeTables(otherDb_, {"A20100101"});
  for (const char* day : {"20100101", "20100102", "20100103"}) MakeDayFolders(db_, day);
  MakeDayFolders(otherDb_, "20100101");
  // The first day's own files (an InnoDB file, a MyISAM table's two) give
  // back 200000 KB, the second day's 400000 KB: both are needed. 99 % in
  // use, then still 99 % after the first day, then room (98 %).
  MakeTableFile("A20100101", 100000);
  MakeTableFile("B20100101", 60000, ".MYD");
  MakeTableFile("B20100101", 40000, ".MYI");
  MakeTableFile("A20100102", 400000);
  // After the copy's 15728640 KB these leave 1.0 %, 1.19 % and 1.57 % free, hence 99, 99 and 98 in
  // use. The steps of 200000 and 400000 KB equal the sizes of the planted files, so each day frees
  // what the guard expects of it.
  CFerrowick* cleaner = MakeCleaner(104857600, {16777216, 16977216, 17377216});
  const std::string file = MakeTableFile("A20100103", 10485760);

  EXPECT_TRUE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100103").ok());

  EXPECT_EQ(sql_.Tables(db_), (std::vector<std::string>{"A20100103", "A20100104"}));
  EXPECT_EQ(sql_.Tables(otherDb_), std::vector<std::string>{"A20100101"});
  EXPECT_EQ(DayFoldersLeft(db_, "20100101"), 0);
  EXPECT_EQ(DayFoldersLeft(db_, "20100102"), 0);
  EXPECT_EQ(DayFoldersLeft(db_, "20100103"), 7);
  EXPECT_EQ(DayFoldersLeft(otherDb_, "20100101"), 7);
  // One measurement before the purge and one after each of the two purged days.
  EXPECT_EQ(meter_->folders.size(), 3u);

  const std::string text = log_.Text();
  const std::vector<std::string> order = {
      "after add(15728640) for file " + file + " is (99%), will fail!",
      "Warning, no space to convert table " + db_ + ":A20100103 when check " + file,
      "start delete attachments and tables of firstday(20100101), prepare space for "
      "currentday(20100103)!",
      "{drop table if exists `" + db_ + "`.`MidTUA4H20100101`}",
      "DELETE:" + WindowsPath(root_.string()) + "\\log\\" + db_ + "logtable\\20100101 ret=0",
      "after add(15728640) for file " + file + " is (99%), will fail!",
      "start delete attachments and tables of firstday(20100102), prepare space for "
      "currentday(20100103)!",
      "after add(15728640) for file " + file + " is (98%)!",
      "Space is available to convert table of " + db_ + ".A20100103",
  };
  size_t previous = 0;
  for (const std::string& line : order) {
    // Each search starts where the line before it was found, so the lines must come in this order.
    // The 99 % line can be listed twice because other lines between the two move the start past
    // its first match.
    const size_t at = text.find(line, previous);
    ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    previous = at;
  }
  // The day's tables are listed once to size their files, once to drop them.
  EXPECT_EQ(log_.CountMessage("{select table_name from information_schema.tables where "
                              "table_schema='" +
                              db_ + "' and table_name like '%20100101'}"),
            2);
}

// Room means at most 98 % in use, so 1.5 % of the disk, 1572864 KB, must stay free beside the
// copy's 15728640. That makes 17301504 KB, which is 524288 more than there is.
TEST_F(DiskGuardTest, PurgesNothingWhenThePurgeCannotMakeRoom) {
  struct Case {
    const char* what;
    // Only files of days before the table's own count as space to gain. The second case adds up to
    // 100000 + 100000 + 300000 = 500000 KB, short of 524288; the third has plenty, but on day
    // 20100104 itself.
    std::vector<std::pair<std::string, uint64_t>> files;  // name with extension, KB
  };
  // The copy needs 524288 KB more than the 16777216 KB free.
  const Case cases[] = {
      {"every day table in the shared tablespace", {}},
      {"own files that can't make room even all together",
       {{"A20100101.ibd", 100000}, {"B20100101.MYD", 100000}, {"A20100103.ibd", 300000}}},
      {"only the table's own day would make room", {{"C20100104.ibd", 20000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one schema and one data folder, so both are emptied; otherwise the creates
    // would fail and an earlier case's files would be added to the sum.
    ASSERT_TRUE(sql_.ExecScript({"drop database " + db_, "create database " + db_}));
    fs::remove_all(root_ / "data" / db_);
    fs::create_directories(root_ / "data" / db_);
    const std::vector<std::string> tables = {"A20100101", "B20100101", "A20100102", "A20100103",
                                             "A20100104", "C20100104"};
    MakeTables(db_, tables);
    const char* const days[] = {"20100101", "20100102", "20100103", "20100104"};
    for (const char* day : days) MakeDayFolders(db_, day);
    for (const auto& file : c.files) {
      // Splits "B20100101.MYD" into the table name and ".MYD", with the dot kept in the extension
      // as MakeTableFile expects.
      const size_t dot = file.first.find('.');
      MakeTableFile(file.first.substr(0, dot), file.second, file.first.substr(dot));
    }
    CFerrowick* cleaner = MakeCleaner(104857600, {16777216});
    const std::string file = MakeTableFile("A20100104", 10485760);
    LogCapture log;

    EXPECT_FALSE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100104").ok());

    // The server's list comes back in name order, while the list above is in order of days.
    std::vector<std::string> sorted = tables;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sql_.Tables(db_), sorted);
    for (const char* day : days) {
      EXPECT_EQ(DayFoldersLeft(db_, day), 7) << day;
    }
    EXPECT_EQ(log.CountMessage("Warning, no space to convert table " + db_ +
                               ":A20100104 when check " + file),
              1);
    EXPECT_EQ(log.CountMessage("purging the days before 20100104 can't make room (16777216 KB "
                               "free), purge nothing and don't convert table " +
                               db_ + ".A20100104!"),
              1)
        << log.Text();
    EXPECT_FALSE(log.Contains("start delete attachments"));
    // The guard gives up on the sum of the file sizes alone, so it does not measure again and no
    // day is lost in trying.
    EXPECT_EQ(meter_->folders.size(), 1u);
  }
}

// The table is real but has no file in the temporary tree, so the guard falls back on the length
// of data and indexes that the server reports.
TEST_F(DiskGuardTest, ATableWithoutAFileIsSizedByTheCatalogue) {
  MakeTables(db_, {"A20100103"});
  ASSERT_TRUE(sql_.Exec("insert into " + db_ + ".A20100103 values (1), (2), (3)"));
  const long long sizeKb =
      std::stoll(sql_.Scalar("select data_length + index_length as n from "
                             "information_schema.tables where table_schema='" +
                             db_ + "' and table_name='A20100103'")) >> 10;
  // With a size of 0 the log line below would not show that the catalogue was asked.
  ASSERT_GT(sizeKb, 0);
  CFerrowick* cleaner = MakeCleaner(100000000, {90000000});
  const std::string file = TableFilePath("A20100103");

  EXPECT_TRUE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100103").ok());
  // Cut to whole KB as in the guard's log line: 16384 bytes, for example, are 16 KB and make an
  // addition of 24.
  const long long addKb = static_cast<long long>(sizeKb * 1.5f);
  EXPECT_EQ(log_.CountMessage("after add(" + std::to_string(addKb) + ") for file " + file +
                              " is (10%)!"),
            1);
}

TEST_F(DiskGuardTest, APurgeThatFreesLessThanExpectedStopsAfterTheFirstDay) {
  struct Case {
    // What the meter answers after the first day is purged; before it the answer is 0 in both
    // cases.
    uint64_t freeKbAfter;
    std::string line;
  };
  const Case cases[] = {
      {0, "purging day(20100101) freed no space (0 KB free before, 0 after), "},
      {1000, "purging day(20100101) freed 1000 KB of the 2000000 KB expected, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(sql_.ExecScript({"drop database " + db_, "create database " + db_}));
    MakeTables(db_, {"A20100101", "A20100102", "A20100103"});
    // The first day's file alone makes room: the purge is counted on.
    MakeTableFile("A20100101", 2000000);
    // The second day would bring as much again and is left alone all the same: a purge that falls
    // short of its estimate is not carried on with another day.
    MakeTableFile("A20100102", 2000000);
    CFerrowick* cleaner = MakeCleaner(104857600, {0, c.freeKbAfter});
    // The copy needs 1536 KB and another 1572864 must stay free, together 1574400. The first day's
    // 2000000 cover that on paper, so the purge is begun.
    MakeTableFile("A20100103", 1024);
    LogCapture log;

    EXPECT_FALSE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100103").ok());

    EXPECT_EQ(sql_.Tables(db_), (std::vector<std::string>{"A20100102", "A20100103"}));
    EXPECT_EQ(log.CountMessage(c.line + "stop purging and don't convert table " + db_ +
                               ".A20100103!"),
              1)
        << log.Text();
    EXPECT_EQ(meter_->folders.size(), 2u);
  }
}

// On a full disk MyISAM waits for space without end: a copy that does not
// fit is never started, whether or not a purge could have made room.
TEST_F(DiskGuardTest, ACopyThatDoesNotFitIsNeverStarted) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<std::string> tables;
    std::vector<uint64_t> freeKb;  // empty: the disk can't be measured
    // Whether the guard gives leave to convert; the test itself makes no copy.
    bool converted;
    std::string line;
  };
  // The two cases without a usable first day differ in the log: with B tables alone no day is
  // found and the brackets stay empty, though B20100101 is older, while A20100105 is found but is
  // later than the table's own day.
  const Case cases[] = {
      {"no day table, no room",
       "Abackup01",
       {"A20100101", "Abackup01"},
       {0},
       false,
       "table(Abackup01) is not a yqlog date table backup01"},
      {"no day table, room", "Abackup01", {"A20100101", "Abackup01"}, {50000000}, true,
       "table(Abackup01) is not a yqlog date table backup01"},
      {"no day of the kind that is purged",
       "B20100103",
       {"B20100101", "B20100103"},
       {0},
       false,
       "Can't retrieve first days() or is bigger than current table(20100103)"},
      {"older than every day",
       "B20100103",
       {"A20100105", "B20100103"},
       {0},
       false,
       "Can't retrieve first days(20100105) or is bigger than current table(20100103)"},
      {"disk not measured",
       "A20100103",
       {"A20100101", "A20100103"},
       {},
       false,
       "the disk of " + WindowsPath(root_.string()) + "\\data\\" + db_ +
           "\\ can't be measured, don't convert table " + db_ + ".A20100103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(sql_.ExecScript({"drop database " + db_, "create database " + db_}));
    MakeTables(db_, c.tables);
    CFerrowick* cleaner = MakeCleaner(104857600, c.freeKb);
    LogCapture log;

    const Status room = cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, c.table);

    // A copy without room is no failure of the run: the table stays, and
    // the answer says which and why.
    EXPECT_EQ(room.kind, c.converted ? Status::Kind::kOk : Status::Kind::kNothingToDo)
        << log.Text();
    // The refusal names the table as database and table joined by a dot, so a caller can report it
    // without the log.
    if (!c.converted) {
      EXPECT_EQ(room.subject, db_ + "." + c.table);
    }
    EXPECT_EQ(log.CountMessage(c.line), 1) << log.Text();
    // With no day to purge there is nothing to measure a second time.
    EXPECT_EQ(meter_->folders.size(), 1u);
    // Nothing is purged for a copy that is not made.
    EXPECT_EQ(sql_.Tables(db_), c.tables);
  }
}

TEST_F(DiskGuardTest, AFirstDayThatCannotBeDroppedEndsThePurge) {
  MakeTables(db_, {"A20100101", "A20100102", "A20100103"});
  MakeDayFolders(db_, "20100101");
  // A login that may read the schema but drop nothing in it.
  ASSERT_TRUE(sql_.ExecScript({"create user " + Login() + " identified by 'guard-pw'",
                               "grant select on " + db_ + ".* to " + Login()}));
  DbConnInfo info = SandboxConnInfo(SharedSandboxRoot(), db_);
  info.user = user_;
  info.password = "guard-pw";
  // The second size is there to show up a wrong course: the guard must stop on seeing the first
  // day still listed, before it measures again.
  CFerrowick* cleaner = MakeCleaner(104857600, {0, 1}, info);
  // Large enough for the guard to count on this day; otherwise it would refuse the purge before
  // trying a drop.
  MakeTableFile("A20100101", 2000000);
  MakeTableFile("A20100103", 1024);

  EXPECT_FALSE(cleaner->PartsForTests().diskGuard.EnsureSpaceToConvert(db_, "A20100103").ok());
  EXPECT_EQ(log_.CountMessage("first day(20100101) is still there after purging day(20100101), "
                              "stop purging and don't convert table " +
                              db_ + ".A20100103!"),
            1)
      << log_.Text();
  EXPECT_EQ(log_.CountMessage("drop history no use temp table@[0:1] failed!"), 1);
  EXPECT_EQ(meter_->folders.size(), 1u);
  EXPECT_EQ(sql_.Tables(db_), (std::vector<std::string>{"A20100101", "A20100102", "A20100103"}));
}

TEST_F(DiskGuardTest, DeleteDayAttachmentsDeletesTheSixFoldersInOrder) {
  MakeDayFolders(db_, "20100101");
  MakeDayFolders(db_, "20100102");
  // Sizes play no part in deleting folders, so the meter gets a token script.
  CFerrowick* cleaner = MakeCleaner(1, {1});
  const std::string base = WindowsPath(root_.string()) + "\\attach\\" + db_ + "\\";

  EXPECT_TRUE(cleaner->PartsForTests().dayFolders.DeleteDayAttachments(db_, "20100101"));
  const std::string text = log_.Text();
  size_t previous = 0;
  for (const char* folder : kAttachmentFolders) {
    const std::string path = base + WindowsPath(folder) + "\\20100101";
    const size_t line = text.find("| Delete folder " + path + "!\n\n", previous);
    ASSERT_NE(line, std::string::npos) << path << "\n" << text;
    // Searched from the announcing line on, and the next folder is searched from here, so each
    // folder is announced and deleted before the next one's turn.
    const size_t deleted = text.find("| DELETE:" + path + " ret=0\n", line);
    ASSERT_NE(deleted, std::string::npos) << path;
    previous = deleted;
  }
  EXPECT_EQ(DayFoldersLeft(db_, "20100101"), 1);  // the log-table folder
  EXPECT_EQ(DayFoldersLeft(db_, "20100102"), 7);

  // Folders already gone are no failure.
  EXPECT_TRUE(cleaner->PartsForTests().dayFolders.DeleteDayAttachments(db_, "20100101"));
  EXPECT_FALSE(log_.Contains(" E "));
}

TEST_F(DiskGuardTest, DeleteDayAttachmentsRefusesWhatIsNoDayOrNoPlainName) {
  MakeDayFolders(db_, "20100101");
  // A folder of this name does exist, so it is the check of the date that keeps it and not the
  // lack of something to delete.
  MakeDayFolders(db_, "2010010x");
  CFerrowick* cleaner = MakeCleaner(1, {1});

  EXPECT_FALSE(cleaner->PartsForTests().dayFolders.DeleteDayAttachments(db_, "2010010x"));
  EXPECT_EQ(log_.CountMessage("strDate(2010010x) is not right date format!"), 1);
  // The last two names lead back to the database's own folder. If they were followed, the folders
  // counted at the end would be gone.
  for (const std::string& db : {std::string(".."), db_ + "\\..\\" + db_, "x/../" + db_}) {
    EXPECT_FALSE(cleaner->PartsForTests().dayFolders.DeleteDayAttachments(db, "20100101")) << db;
    EXPECT_FALSE(cleaner->PartsForTests().dayFolders.DeleteDayLogTableFolder(db, "20100101")) << db;
  }
  // The refusal comes before a deletion is even announced.
  EXPECT_FALSE(log_.Contains("Delete folder"));
  EXPECT_EQ(DayFoldersLeft(db_, "2010010x"), 7);
  EXPECT_EQ(DayFoldersLeft(db_, "20100101"), 7);
}

TEST_F(DiskGuardTest, DeleteDayLogTableFolderDeletesTheDaysFolder) {
  MakeDayFolders(db_, "20100101");
  CFerrowick* cleaner = MakeCleaner(1, {1});

  EXPECT_TRUE(cleaner->PartsForTests().dayFolders.DeleteDayLogTableFolder(db_, "20100101"));
  EXPECT_FALSE(fs::exists(root_ / "log" / (db_ + "logtable") / "20100101"));
  // The folder above the day stays, since it holds the other days as well.
  EXPECT_TRUE(fs::exists(root_ / "log" / (db_ + "logtable")));
  EXPECT_EQ(DayFoldersLeft(db_, "20100101"), 6);
  EXPECT_TRUE(cleaner->PartsForTests().dayFolders.DeleteDayLogTableFolder(db_, "20100101"));  // already gone
}

}  // namespace
