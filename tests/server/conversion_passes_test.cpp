// The per-database conversion passes on real tables of the shared sandbox
// server: which tables they select, in which order, what survives, and where
// they consult the run flag.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/run_flag.h"
#include "platform/step_point.h"
#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/write_after_step.h"

namespace fs = std::filesystem;

namespace {

const char kSchema[] = "convpass";
// The quoted form goes into create, grant and drop user as it stands; the login name inside it has
// to match the info.user of the restricted cleaner below.
const char kUser[] = "'convpass'@'127.0.0.1'";

// A disk with a fixed amount of free space out of 100 GiB.
class FixedDisk : public DiskMeter {
 public:
  explicit FixedDisk(uint64_t freeBytes) : m_freeBytes(freeBytes) {}
  // The path is not looked at, so each folder reads as equally full: 0 free bytes make a full
  // disk, 90 GiB out of 100 a roomy one.
  bool Measure(const std::string&, uint64_t* freeBytes, uint64_t* totalBytes, unsigned*) override {
    *freeBytes = m_freeBytes;
    *totalBytes = 100ULL << 30;
    return true;
  }

 private:
  uint64_t m_freeBytes;
};

// The cleaner with its folders under folder and its disk measured by disk.
CleanerSetup CleanerAt(const DbConnInfo& info, DiskMeter* disk, const std::string& folder) {
  CleanerSetup setup = ConnectedSetup(info, folder);
  // The server's own data folder: the copies' files are synced there.
  setup.dataPath = WindowsPath(SharedSandboxRoot() + "/MYSQL/MySQL Server 5.0/data") + "\\";
  // A plain pointer without ownership: the meter has to outlive the cleaner, so the fixture
  // declares roomyDisk_ ahead of cleaner_.
  setup.diskMeter = disk;
  return setup;
}

// Restores the run flag whatever a test did to it.
class RunFlagGuard {
 public:
  // A destructor runs even when a failed ASSERT leaves the test early. A flag left at 0 would make
  // the passes of later tests in the same process stop at once.
  ~RunFlagGuard() { g_run = 1; }
};

// The schema name is the same for all tests here, so two of them must not run at the same time on
// one server. Members are destroyed after TearDown, so sql_ is still connected when it drops the
// schema.
class ConversionPassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drops come first because the schema and the login live on the server and survive a test
    // process that died before its TearDown.
    ASSERT_TRUE(sql_.ExecScript({"drop database if exists convpass", "create database convpass",
                                 std::string("drop user if exists ") + kUser}))
        << sql_.lastError();
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // The result is not checked: what stays behind is dropped by the next SetUp.
    sql_.ExecScript(
        {"drop database if exists convpass", std::string("drop user if exists ") + kUser});
    // With an error_code remove_all reports a failure there instead of throwing out of TearDown.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A log table with an auto_id column and a few rows that name it.
  void MakeTable(const std::string& table, const std::string& engine = "innodb") {
    // The rows get the ids 1, 2 and 3, and one message is NULL, so later checks count from a base
    // of 3 rows. A failed ASSERT in here returns from this helper only; the test itself goes on
    // with the failure recorded.
    ASSERT_TRUE(sql_.ExecScript({
        "create table convpass.`" + table +
            "` (auto_id int not null auto_increment primary key, msg varchar(40)) engine=" + engine,
        "insert into convpass.`" + table + "` (msg) values ('first'), ('second'), (null)",
    })) << sql_.lastError();
  }

  // The message texts of the log lines that contain the text, in order.
  std::vector<std::string> LinesWith(const std::string& text) const {
    std::vector<std::string> lines;
    std::string all = log_.Text();
    // The end found for one line sets the start of the next. For "a\nbc" the lines are 0 to 1 and
    // 2 to 4; the last one has no newline and ends at the text's size, which puts start at 5 and
    // ends the loop.
    for (size_t start = 0, end; start < all.size(); start = end + 1) {
      end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      // The search covers the whole line, but what is kept starts after the first bar and blank,
      // so time and source position do not enter the comparisons.
      if (line.find(text) != std::string::npos) lines.push_back(line.substr(line.find("| ") + 2));
    }
    return lines;
  }

  SandboxSql sql_{SharedSandboxRoot()};
  std::string folder_ = (fs::temp_directory_path() / "fw-convpass").string();
  FixedDisk roomyDisk_{90ULL << 30};
  CFerrowick cleaner_{CleanerAt(SandboxConnInfo(SharedSandboxRoot()), &roomyDisk_, folder_)};
  LogCapture log_;
  RunFlagGuard runFlag_;
};

TEST_F(ConversionPassesTest, TableExistsTellsPresentAbsentAndUnknown) {
  // The quote in the name shows that names are escaped: the logged query must carry it\'s inside
  // its literal.
  MakeTable("it's");
  EXPECT_EQ(cleaner_.Tables()->TableExists(kSchema, "it's"), TableState::kPresent);
  EXPECT_EQ(log_.CountMessage("{select table_schema,table_name from information_schema.tables "
                              "where table_schema='convpass' and table_name='it\\'s'}"),
            1);
  // A name that is only the beginning of the table's, and the right name in another schema, must
  // both miss: schema and table are compared whole.
  EXPECT_EQ(cleaner_.Tables()->TableExists(kSchema, "it"), TableState::kAbsent);
  EXPECT_EQ(cleaner_.Tables()->TableExists("convpass_none", "it's"), TableState::kAbsent);

  // A query that fails must not read as "absent": here the server ends the
  // cleaner's connection under it.
  RecordSet records;
  // The id has to be asked for over the cleaner's own connection, since that is the one to be
  // ended; the kill then comes from the test's session.
  ASSERT_EQ(cleaner_.Connection()->fetchRecordSet("select connection_id() as id", records), 0);
  ASSERT_TRUE(sql_.Exec("kill connection " + records.at(0)["id"])) << sql_.lastError();
  EXPECT_EQ(cleaner_.Tables()->TableExists(kSchema, "it's"), TableState::kUnknown);
  EXPECT_EQ(LinesWith("Covert tables failed! {-1, select table_schema,table_name").size(), 1u);
}

TEST_F(ConversionPassesTest, BeforeLogMidConvertsOnlyDayTablesOlderThanTheDate) {
  struct Case {
    const char* table;
    const char* engineBefore;
    const char* engineAfter;
  };
  // A name counts when it is a listed prefix plus exactly eight characters and sorts before prefix
  // plus date. A2010010 is one short and A201001011 one long; A20100105 is the date itself and
  // stays. C20100103 is MyISAM already, and B is not a listed prefix. The eight digits have a
  // fixed width, so comparing names as text compares dates.
  const std::vector<Case> cases = {
      {"A20100101", "innodb", "myisam"},        {"A20100104", "innodb", "myisam"},
      {"A20100105", "innodb", "innodb"},        {"A20100210", "innodb", "innodb"},
      {"A2010010", "innodb", "innodb"},         {"A201001011", "innodb", "innodb"},
      {"C20100103", "myisam", "myisam"},        {"MidTUA4H20100102", "innodb", "myisam"},
      {"MidTUA4H20100105", "innodb", "innodb"}, {"B20100101", "innodb", "innodb"},
      {"UserName", "innodb", "innodb"},         {"ALogMid_20100101", "innodb", "innodb"},
  };
  std::vector<std::string> hashes;
  for (const Case& c : cases) {
    MakeTable(c.table, c.engineBefore);
    // Taken before the pass, so that the tables that change engine and those that stay are both
    // held to their old content.
    hashes.push_back(sql_.DataHash(kSchema, c.table));
  }

  ASSERT_TRUE(cleaner_.PartsForTests().dayConversions.ConvertTablesBeforeLogMid(kSchema, kTempCopyPrefix, "20100105").ok());

  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(sql_.Engine(kSchema, cases[i].table), cases[i].engineAfter) << cases[i].table;
    EXPECT_EQ(sql_.DataHash(kSchema, cases[i].table), hashes[i]) << cases[i].table;
  }
  EXPECT_EQ(sql_.Tables(kSchema).size(), cases.size());  // no prefixed copy is left

  // One query per prefix, in this order, each ending in its success line.
  const std::vector<std::string> prefixes = {
      "A",        "C",        "F",        "I",        "M",        "O",        "P",
      "Q",        "R",        "S",        "T",        "U",        "W",        "MidFSA5M",
      "MidFGA5M", "MidFGA1H", "MidFGA4H", "MidFUA1H", "MidFUA4H", "MidASA3M", "MidAGA3M",
      "MidAUA3M", "MidAUA4H", "MidAGA4H", "MidAUS4H", "MidTUA1H", "MidTGA1H", "MidTUA4H",
      "MidUUU4H", "MidUGU4H", "MidUGU1H"};
  std::vector<std::string> expected;
  for (const std::string& p : prefixes) {
    // Prefix A has two tables before the date, 0101 and 0104, and MidTUA4H has one; the other
    // prefixes still log a line, with the count 0.
    size_t converted = p == "A" ? 2 : p == "MidTUA4H" ? 1 : 0;
    expected.push_back("Convert tables(" + std::to_string(converted) +
                       ") in convpass to myisam and prefix(totmpmyisam) and table_name like '" + p +
                       "________' and table_name<'" + p + "20100105' success");
  }
  // Comparing the whole list fixes the order of the prefixes and also that no further pass ran.
  EXPECT_EQ(LinesWith("Convert tables("), expected);
  // The pattern's length keeps a short prefix off the longer names: M with eight wildcards takes
  // nine characters, while MidTUA4H20100102 has sixteen.
  EXPECT_EQ(log_.CountMessage("{select table_name from information_schema.tables  where "
                              "table_schema='convpass' and engine='innodb' and table_name like "
                              "'A________' and table_name<'A20100105' }"),
            1);
  EXPECT_LT(log_.Find("Start ConvertTablesBeforeLogMid ..."), log_.Find("Convert tables("));
  EXPECT_LT(log_.Find("Convert tables("), log_.Find("End ConvertTablesBeforeLogMid ..."));
}

TEST_F(ConversionPassesTest, BeforeLogMidWithoutADateConvertsNothing) {
  MakeTable("A20100101");
  // A date of all zeros means that none was set. The pass then succeeds without sending a query,
  // so the old day table stays InnoDB.
  EXPECT_TRUE(cleaner_.PartsForTests().dayConversions.ConvertTablesBeforeLogMid(kSchema, kTempCopyPrefix, "00000000").ok());
  EXPECT_FALSE(log_.Contains("information_schema"));
  EXPECT_EQ(log_.CountMessage("LogMid Date is not init! convert nothing!"), 1);
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "innodb");
}

TEST_F(ConversionPassesTest, WithoutDateConvertsTheTwentyFixedNamesInOrder) {
  const std::vector<std::string> names = {
      "YqConfig",     "YqGroupInfo", "AttachInfo",  "ChannelInfo",    "ChannelName",
      "GroupName",    "GroupUser",   "RightInfo",   "ServAppCRC",     "TimeInfo",
      "UserName",     "crc_name",    "collecttemp", "crc_domainname", "keywordtable",
      "kwrecordtemp", "tmptable",    "urlback",     "oprlog",         "private_crc"};
  for (const std::string& name : names) MakeTable(name);
  // These two must be left alone: UserName2 would be taken by a match on the beginning of the
  // name, A20100101 by a selection by day.
  MakeTable("UserName2");
  MakeTable("A20100101");
  std::vector<std::string> hashes;
  for (const std::string& name : names) hashes.push_back(sql_.DataHash(kSchema, name));

  ASSERT_TRUE(cleaner_.PartsForTests().dayConversions.ConvertTablesWithoutDate(kSchema, kTempCopyPrefix).ok());

  std::vector<std::string> expected;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(sql_.Engine(kSchema, names[i]), "myisam") << names[i];
    EXPECT_EQ(sql_.DataHash(kSchema, names[i]), hashes[i]) << names[i];
    // Each name has a query and a success line of its own, so the expected list has one entry per
    // name with the count 1.
    expected.push_back(
        "Convert tables(1) in convpass to myisam and prefix(totmpmyisam) and "
        "table_name='" +
        names[i] + "' success");
  }
  EXPECT_EQ(LinesWith("Convert tables("), expected);
  EXPECT_EQ(sql_.Engine(kSchema, "UserName2"), "innodb");
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "innodb");
  EXPECT_EQ(log_.CountMessage("End ConvertTablesWithoutDate ..."), 1);
}

// A writer the services did not stop, writing into a day table once its
// copy has been counted: its row must land in the table or be refused,
// never be dropped with the source.
TEST_F(ConversionPassesTest, AWriterAfterTheCountWaitsForTheMoveOrIsRefused) {
  MakeTable("A20100101");
  // The writer needs a session of its own: it has to be able to block on the pass's lock, and its
  // short timeouts must not apply to the checks made through sql_.
  SandboxSql writer(SharedSandboxRoot());
  // The move holds its lock for milliseconds: the writer gives up after a second.
  ASSERT_TRUE(writer.ExecScript({"set session lock_wait_timeout=1",
                                 "set session innodb_lock_wait_timeout=1"}))
      << writer.lastError();
  // The step is recognised by the beginning of the statement that counts source and copy, so the
  // insert is tried between that count and the drop of the source.
  WriteAfterStep::Arm(&writer, "select (select count(*) from `convpass`.`A20100101`",
                      "insert into convpass.A20100101 (msg) values ('late')");
  platform::SetStepObserver(WriteAfterStep::Observe);
  const bool converted = cleaner_.PartsForTests().dayConversions.ConvertTablesBeforeLogMid(
      kSchema, kTempCopyPrefix, "20100105").ok();
  // The observer is global and reaches the writer, a local of this test, so it is taken off as
  // soon as the pass returns.
  platform::SetStepObserver(nullptr);

  EXPECT_TRUE(converted) << log_.Text();
  // Without this check the test would also pass when the step was never met and no write was
  // tried.
  ASSERT_TRUE(WriteAfterStep::Pending().tried);
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "myisam");
  const long long lateRows = std::stoll(
      sql_.Scalar("select count(*) from convpass.A20100101 where msg = 'late'"));
  // Both outcomes are right as long as they agree: an acknowledged insert leaves one late row and
  // 4 in all, a refused one none and 3.
  EXPECT_EQ(lateRows, WriteAfterStep::Pending().acknowledged ? 1 : 0);
  EXPECT_EQ(sql_.RowCount(kSchema, "A20100101"), 3 + lateRows);
}

TEST_F(ConversionPassesTest, AnyOtherFailureStopsThePass) {
  MakeTable("t1");
  MakeTable("t2");
  // A login that may read the tables but not create their copies.
  ASSERT_TRUE(sql_.ExecScript({std::string("create user ") + kUser + " identified by 'convpass-pw'",
                               std::string("grant select on convpass.* to ") + kUser}))
      << sql_.lastError();
  DbConnInfo info = SandboxConnInfo(SharedSandboxRoot(), kSchema);
  info.user = "convpass";
  info.password = "convpass-pw";
  CFerrowick restricted(CleanerAt(info, &roomyDisk_, folder_));

  // The condition is added to the selection query; the underscore stands for any one character, so
  // both t1 and t2 are selected.
  const Status refused = restricted.PartsForTests().dayConversions.ConvertTables(
      "innodb", "myisam", kSchema, kTempCopyPrefix, "and table_name like 't_'", false, false);

  EXPECT_EQ(refused.kind, Status::Kind::kFailed);
  // The ten characters compared are "convpass.t": the subject names a table of this pass, and
  // which of the two came first is left open.
  EXPECT_EQ(refused.subject.compare(0, 10, "convpass.t"), 0) << refused.subject;
  EXPECT_NE(refused.message.find("denied"), std::string::npos) << refused.message;
  // The index counts from 0, so [0:2] is the first of two tables. Its failure ends the pass, and
  // [1:2] is never logged.
  EXPECT_EQ(LinesWith("Convert table@[0:2] convpass.t").size(), 1u);
  EXPECT_EQ(LinesWith("Convert table@[1:2]").size(), 0u);
  EXPECT_EQ(sql_.Engine(kSchema, "t1"), "innodb");
  EXPECT_EQ(sql_.Engine(kSchema, "t2"), "innodb");
  EXPECT_EQ(sql_.RowCount(kSchema, "t1"), 3);
  EXPECT_EQ(sql_.RowCount(kSchema, "t2"), 3);
  // That line belongs to tables passed over as missing; a refused right must not be taken for one.
  EXPECT_FALSE(log_.Contains("table damage"));
}

TEST_F(ConversionPassesTest, AnEarlierMissingTableErrorDoesNotExcuseALaterShortCopy) {
  // auto_id held as text: max() gives '9', so the parts miss the row 150000
  // and the copy comes up short without any server error.
  ASSERT_TRUE(sql_.ExecScript({
      "create table convpass.A20100101 (auto_id varchar(10), msg varchar(40)) engine=innodb",
      "insert into convpass.A20100101 values ('9', 'a'), ('150000', 'b')",
  })) << sql_.lastError();
  const std::string hash = sql_.DataHash(kSchema, "A20100101");
  // An earlier statement of the same operations failed on a missing table.
  EXPECT_EQ(cleaner_.Tables()->CountRows(kSchema, "nosuch"), -1);
  // 1146 is the server's error number for a missing table. The test proves nothing unless this old
  // error is really standing when the pass begins, hence the ASSERT.
  ASSERT_EQ(cleaner_.Connection()->getLastErrorNo(), 1146u);

  const Status shortCopy = cleaner_.PartsForTests().dayConversions.ConvertTablesBeforeLogMid(
      kSchema, kTempCopyPrefix, "20100105");

  // The copy holds 1 of 2 rows, so the pass must fail. Were the old 1146 still consulted, the
  // table would be passed over as missing and the pass would report success.
  EXPECT_EQ(shortCopy.kind, Status::Kind::kFailed);
  EXPECT_EQ(shortCopy.subject, "convpass.A20100101");
  EXPECT_FALSE(log_.Contains("table damage, need ingore!"));
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "innodb");
  EXPECT_EQ(sql_.DataHash(kSchema, "A20100101"), hash);
}

TEST_F(ConversionPassesTest, AFullDiskThatNoPurgeCanFreeLeavesTheDaysTablesAsTheyAre) {
  // Both tables are of the first day: no older day could be purged to make
  // room, and their own day is never purged. Both stay InnoDB.
  MakeTable("A20100101");
  MakeTable("C20100101");
  MakeTable("A20100102");
  // With no free byte the space check fails for each table, whatever its size.
  FixedDisk fullDisk(0);
  CFerrowick cleaner(CleanerAt(SandboxConnInfo(SharedSandboxRoot()), &fullDisk, folder_));

  // The pass succeeds although it converts nothing: a table left as it is for want of room is not
  // a failure.
  EXPECT_TRUE(cleaner.PartsForTests().dayConversions.ConvertTables("innodb", "myisam", kSchema, kTempCopyPrefix,
                                    "and table_name like '_20100101'", true, true).ok());

  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "innodb");
  EXPECT_EQ(sql_.Engine(kSchema, "C20100101"), "innodb");
  EXPECT_EQ(sql_.Engine(kSchema, "A20100102"), "innodb");
  EXPECT_EQ(LinesWith("found disk not avaiable, and not need continue!").size(), 2u);
  EXPECT_EQ(log_.CountMessage("table damage, need ingore!"), 0);
  // The number counts the tables the pass got through, 2 here, although neither changed its
  // engine.
  EXPECT_EQ(LinesWith("Convert tables(2) in convpass to myisam").size(), 1u);
}

TEST_F(ConversionPassesTest, SpaceCheckWithRoomConvertsTheTable) {
  MakeTable("A20100101");
  std::string hash = sql_.DataHash(kSchema, "A20100101");
  // The counterpart of the full disk: with 90 GiB free the same check lets the conversion go on,
  // and the line about the disk is not logged.
  EXPECT_TRUE(cleaner_.PartsForTests()
                  .dayConversions
                  .ConvertTableWithSpaceCheck(kSchema, "A20100101", kTempCopyPrefix, "myisam", true)
                  .ok());
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "myisam");
  EXPECT_EQ(sql_.DataHash(kSchema, "A20100101"), hash);
  EXPECT_FALSE(log_.Contains("found disk not avaiable"));
}

TEST_F(ConversionPassesTest, RunFlagIsReadBeforeEachTableAndEachListEntry) {
  MakeTable("A20100101");
  MakeTable("UserName");
  g_run = 0;

  // ConvertTables reads the flag per table: an empty list still succeeds.
  EXPECT_TRUE(cleaner_.PartsForTests().dayConversions.ConvertTables("innodb", "myisam", kSchema, kTempCopyPrefix,
                                     "and table_name='none'", false, false).ok());
  // One table is selected now, so the flag is read once, before the line "Convert table@" and
  // before any copy is made.
  const Status stopped = cleaner_.PartsForTests().dayConversions.ConvertTables(
      "innodb", "myisam", kSchema, kTempCopyPrefix, "and table_name='UserName'", false, false);
  EXPECT_EQ(stopped.kind, Status::Kind::kFailed);
  EXPECT_EQ(stopped.message, "the run was asked to stop");
  EXPECT_EQ(LinesWith("Convert table@").size(), 0u);
  // The two lists read it before their first entry, before any query.
  int queriesBefore = static_cast<int>(LinesWith("information_schema").size());
  EXPECT_FALSE(cleaner_.PartsForTests().dayConversions.ConvertTablesBeforeLogMid(kSchema, kTempCopyPrefix, "20100105").ok());
  EXPECT_FALSE(cleaner_.PartsForTests().dayConversions.ConvertTablesWithoutDate(kSchema, kTempCopyPrefix).ok());
  // An unchanged number of catalogue queries shows that both lists stopped before their first
  // entry.
  EXPECT_EQ(static_cast<int>(LinesWith("information_schema").size()), queriesBefore);
  EXPECT_FALSE(log_.Contains("Can't convert table"));

  // One line for each refused call: the pass over UserName and the two lists. The pass with the
  // empty list adds none.
  EXPECT_EQ(log_.CountMessage("time is not valid for g_run had been set to zero!"), 3);
  EXPECT_EQ(sql_.Engine(kSchema, "A20100101"), "innodb");
  EXPECT_EQ(sql_.Engine(kSchema, "UserName"), "innodb");
}

TEST_F(ConversionPassesTest, ARowCommittedDuringTheCopyOfAFixedNameTableIsKept) {
  MakeTable("oprlog");
  MakeTable("UserName");
  // The product's session has written a row and not yet committed it when
  // the pass reaches the table.
  SandboxSql writer(SharedSandboxRoot());
  // The open transaction keeps a metadata lock on oprlog, which the pass has to wait for before it
  // can lock the table for writing.
  ASSERT_TRUE(writer.ExecScript({"start transaction",
                                 "insert into convpass.oprlog (msg) values ('late')"}))
      << writer.lastError();
  bool result = false;
  // The pass blocks until the writer commits, and the commit comes from this thread, so the pass
  // needs a thread of its own. Its result is read only after the join.
  std::thread pass([&] { result = cleaner_.PartsForTests().dayConversions.ConvertTablesWithoutDate(kSchema, kTempCopyPrefix).ok(); });

  std::string waiting;
  for (int look = 0; look < 3000 && waiting.empty(); ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This query's own text holds the word oprlog too; the condition on the state keeps it from
    // finding itself. The loop allows 3000 looks of 10 ms, at least 30 seconds.
    waiting = sql_.Scalar(
        "select info from information_schema.processlist where state like 'Waiting for table%' "
        "and info like '%oprlog%'");
  }
  // An EXPECT, so that the test still goes on to the commit and the join when the wait was not
  // seen.
  EXPECT_FALSE(waiting.empty()) << "the pass never waited for the product's transaction";
  ASSERT_TRUE(writer.Exec("commit")) << writer.lastError();
  pass.join();

  EXPECT_TRUE(result);
  EXPECT_EQ(sql_.Engine(kSchema, "oprlog"), "myisam");
  // The three rows of MakeTable and the late one: the copy was filled after the commit, not from
  // an earlier view of the table.
  EXPECT_EQ(sql_.RowCount(kSchema, "oprlog"), 4);
  EXPECT_EQ(sql_.Scalar("select count(*) as n from convpass.oprlog where msg = 'late'"), "1");
  EXPECT_EQ(sql_.Engine(kSchema, "UserName"), "myisam");
  // Only oprlog and UserName are left, so neither conversion leaves its intermediate copy behind.
  EXPECT_EQ(sql_.Tables(kSchema).size(), 2u);
}

}  // namespace
