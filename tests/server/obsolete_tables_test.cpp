// Obsolete-table removal on real schemas of the shared sandbox server, with
// the attachment folders of each dropped day in a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

// Runs the cleaner's removal steps against real schemas and a real folder tree, and checks what is
// left as well as what was logged. SetUp points a cleaner at the temporary attachment root and
// creates two schemas for the test; where the second one is filled, it shows that same-named
// tables elsewhere are untouched. Day table removal passes over a table that fails and still
// reports success, while the helpers that drop from a query or a list stop at the first failure
// and name it in the Status.
const char* const kAttachmentFolders[] = {
    "yqtrace", "ips", "mailproxy/delaysnd", "mailproxy/smtplog", "mailproxy/pop3log", "mailproxy"};

// A cleaner whose attachment root is attachRoot.
CleanerSetup CleanerAt(const DbConnInfo& info, const std::string& attachRoot) {
  CleanerSetup setup = ConnectedSetup(info);
  setup.attachPath = WindowsPath(attachRoot) + "\\";
  return setup;
}

class ObsoleteTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cleaner_.reset(new CFerrowick(CleanerAt(SandboxConnInfo(SharedSandboxRoot()), root_.string())));
    // Tests run in parallel: each has schemas of its own.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // MySQL allows 64 characters. The longest test name here has 62, so ot_ makes 65 and the last
    // letter is cut; ot2_ costs two letters. Another test with the same first 60 letters would
    // share otherDb_.
    db_ = ("ot_" + name).substr(0, 64);
    otherDb_ = ("ot2_" + name).substr(0, 64);
    ASSERT_TRUE(
        sql_.ExecScript({"drop database if exists " + db_, "drop database if exists " + otherDb_,
                         "create database " + db_, "create database " + otherDb_}))
        << sql_.lastError();
  }
  void TearDown() override {
    sql_.ExecScript({"drop database if exists " + db_, "drop database if exists " + otherDb_});
  }

  void MakeTables(const std::string& db, const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
      ASSERT_TRUE(sql_.Exec("create table " + db + ".`" + table + "` (auto_id int) engine=innodb"))
          << sql_.lastError();
    }
  }
  // The six attachment folders of a day, each holding a file.
  void MakeAttachments(const std::string& db, const std::string& day) {
    for (const char* folder : kAttachmentFolders) {
      fs::create_directories(root_ / db / folder / day);
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the cleaner runs. It also makes the folder non-empty, so removing it takes a recursive
      // delete.
      std::ofstream(root_ / db / folder / day / "mail.eml") << "attachment";
    }
  }
  int AttachmentFoldersLeft(const std::string& db, const std::string& day) const {
    int left = 0;
    for (const char* folder : kAttachmentFolders) left += fs::exists(root_ / db / folder / day);
    return left;
  }

  TempFolder temp_;
  // Bound from temp_, which must therefore stay declared above it.
  const fs::path& root_ = temp_.root();
  std::string db_;
  std::string otherDb_;
  SandboxSql sql_{SharedSandboxRoot()};
  std::unique_ptr<CFerrowick> cleaner_;
  LogCapture log_;
};

TEST_F(ObsoleteTablesTest, DropsOldLayoutDayTablesBeforeTheUpdateDateWithTheirAttachments) {
  // A20100512 stays because the limit itself is excluded. ALogMid_20100301 is too long for A and
  // eight characters, and MidTUA4H20100101, though old enough, stays because its prefix is not
  // among those handled.
  MakeTables(db_, {"A20100511", "A20100512", "B20100101", "LogMid20100301", "ALogMid_20100301",
                   "MidTUA4H20100101"});
  MakeTables(otherDb_, {"A20100511"});
  for (const char* day : {"20100511", "20100512", "20100101", "20100301"}) {
    MakeAttachments(db_, day);
  }
  MakeAttachments(otherDb_, "20100511");
  // Starts after SetUp has built the cleaner, whereas log_ exists before that, so the counts below
  // cover this call alone.
  LogCapture log;

  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropTablesBefore3_2(db_, "20100512").ok());

  EXPECT_EQ(sql_.Tables(db_),
            (std::vector<std::string>{"A20100512", "ALogMid_20100301", "MidTUA4H20100101"}));
  EXPECT_EQ(sql_.Tables(otherDb_), std::vector<std::string>{"A20100511"});
  for (const char* day : {"20100511", "20100101", "20100301"}) {
    EXPECT_EQ(AttachmentFoldersLeft(db_, day), 0) << day;
  }
  EXPECT_EQ(AttachmentFoldersLeft(db_, "20100512"), 6);
  EXPECT_EQ(AttachmentFoldersLeft(otherDb_, "20100511"), 6);

  // Prefix order: A, then B, then LogMid; each day's attachments before its table.
  const size_t a = log.Find("| drop table before update(" + db_ + ".A20100511)");
  const size_t b = log.Find("| drop table before update(" + db_ + ".B20100101)");
  const size_t logMid = log.Find("| drop table before update(" + db_ + ".LogMid20100301)");
  // A missing text gives npos, the largest size_t. Checking the last position is enough: if a or b
  // were missing, one of the two comparisons below would fail.
  ASSERT_NE(logMid, std::string::npos) << log.Text();
  EXPECT_LT(a, b);
  EXPECT_LT(b, logMid);
  const std::string attachment =
      "Delete folder " + WindowsPath(root_.string()) + "\\" + db_ + "\\mailproxy\\20100101!";
  // The day is taken from the table name. With the table dropped last, a run broken off in between
  // can still find the day again.
  EXPECT_LT(log.Find(attachment), log.Find("{drop table if exists `" + db_ + "`.`B20100101`}"));

  // Names compare as text. This agrees with date order because the prefix and the number of digits
  // are the same on both sides.
  EXPECT_EQ(log.CountMessage("{select table_name from information_schema.tables where "
                             "table_schema='" +
                             db_ +
                             "' and table_name like 'A________' and "
                             "table_name<'A20100512' order by table_name}"),
            1);
  EXPECT_EQ(log.CountMessage("{select table_name from information_schema.tables where "
                             "table_schema='" +
                             db_ +
                             "' and table_name like 'MidUGU1H________' "
                             "and table_name<'MidUGU1H20100512' order by table_name}"),
            1);
  size_t queries = 0;
  const std::string text = log.Text();
  for (size_t at = text.find("{select table_name from information_schema.tables");
       at != std::string::npos;
       at = text.find("{select table_name from information_schema.tables", at + 1)) {
    ++queries;
  }
  // The two queries above ask for one prefix each, so adding or removing a handled prefix should
  // change this count.
  EXPECT_EQ(queries, 33u);
  EXPECT_EQ(log.CountMessage("Start DropTablesBefore3.2 ..."), 1);
  EXPECT_EQ(log.CountMessage("End DropTablesBefore3.2 ..."), 1);
}

TEST_F(ObsoleteTablesTest, ATableThatFailsIsKeptAndTheNextOneIsStillHandled) {
  // B2010010x fits the eight wildcards and sorts below B20100512, 1 against 5 in the month, so it
  // is listed between the two valid names. Its date is refused and the table stays, while
  // B20100301 after it is still dropped.
  MakeTables(db_, {"B20100101", "B2010010x", "B20100301"});

  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropTablesBefore3_2(db_, "20100512").ok());
  EXPECT_EQ(log_.CountMessage("strDate(2010010x) is not right date format!"), 1);
  EXPECT_EQ(log_.CountMessage("Delete attachment @[1:1] for table B2010010x failed!"), 1)
      << log_.Text();
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"B2010010x"});
}

TEST_F(ObsoleteTablesTest, AnUnsetUpdateDateDropsNothingAndAsksNothing) {
  MakeTables(db_, {"A20100511"});
  LogCapture log;

  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropTablesBefore3_2(db_, "00000000").ok());
  EXPECT_EQ(log.CountMessage("Update Date is not init! drop nothing!"), 1);
  // Statements are echoed in braces, so none was sent. The surviving table alone would not prove
  // this: A20100511 does not sort below A00000000 and would outlive the query as well.
  EXPECT_FALSE(log.Contains("{"));
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"A20100511"});
}

TEST_F(ObsoleteTablesTest, DropTablesNoUseDropsTheFixedAndLeftoverTablesOfItsSchemaOnly) {
  // XyzTMP has no underscore and Abc_MIDx does not end in _MID, so both stay.
  MakeTables(db_, {"midtablestat", "Xyz_TMP", "Abc_MID", "XyzTMP", "Abc_MIDx"});
  MakeTables(otherDb_, {"Xyz_TMP", "midtablestat"});
  LogCapture log;

  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropTablesNoUse(db_).ok());
  EXPECT_EQ(sql_.Tables(db_), (std::vector<std::string>{"Abc_MIDx", "XyzTMP"}));
  EXPECT_EQ(sql_.Tables(otherDb_), (std::vector<std::string>{"midtablestat", "Xyz_TMP"}));
  EXPECT_EQ(log.CountMessage("{drop table if exists `" + db_ + "`.`midtablestat`}"), 1);
  // In SQL, and binds tighter than or. Without the parentheses, _MID tables of other schemas would
  // be listed too.
  EXPECT_EQ(log.CountMessage("{select table_name from information_schema.tables where "
                             "table_schema='" +
                             db_ +
                             "' and (table_name like '%\\_TMP' or "
                             "table_name like '%\\_MID')}"),
            1)
      << log.Text();
  EXPECT_LT(log.Find("Start DropTablesNoUse ..."), log.Find("End DropTablesNoUse ..."));
}

TEST_F(ObsoleteTablesTest, DropTablesNoUseOnAnEmptySchemaStillSucceeds) {
  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropTablesNoUse(db_).ok());
  EXPECT_EQ(log_.CountMessage("{drop table if exists `" + db_ + "`.`midtablestat`}"), 1);
  EXPECT_EQ(log_.CountMessage("End DropTablesNoUse ..."), 1);
}

TEST_F(ObsoleteTablesTest, DropListedTablesStopsAtTheFirstFailingDrop) {
  MakeTables(db_, {"first", "third"});
  // A name longer than 64 characters cannot be dropped.
  const std::string query =
      "select 'first' as table_name union all select repeat('x', 70) union all select 'third'";

  const Status failedDrop = cleaner_->PartsForTests().obsoleteTables.DropListedTables(query, db_);
  EXPECT_EQ(failedDrop.kind, Status::Kind::kFailed);
  EXPECT_EQ(failedDrop.subject, db_ + "." + std::string(70, 'x'));
  // The position counts from zero, so 1 of 3 is the second name. The table called first is already
  // gone by then and is not restored.
  EXPECT_EQ(log_.CountMessage("drop history no use temp table@[1:3] failed!"), 1);
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"third"});

  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropListedTables("select 'x' as table_name from dual where 1=0", db_).ok());
  const Status failedQuery = cleaner_->PartsForTests().obsoleteTables.DropListedTables("select table_name from " + db_ + ".nosuch", db_);
  EXPECT_EQ(failedQuery.kind, Status::Kind::kFailed);
  // No table was reached, so the subject is the schema alone, without a table name after it.
  EXPECT_EQ(failedQuery.subject, db_);
  EXPECT_EQ(log_.CountMessage("select _TMP and _MID table failed! {-1, select table_name from " +
                              db_ + ".nosuch}"),
            1);
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"third"});
}

TEST_F(ObsoleteTablesTest, DropFixedTablesStopsAtTheFirstFailure) {
  MakeTables(db_, {"one", "two"});

  // The names are taken in list order: one is dropped before the failure, and two is not tried.
  const Status failed = cleaner_->PartsForTests().obsoleteTables.DropFixedTables(db_, {"one", std::string(70, 'y'), "two"});
  EXPECT_EQ(failed.kind, Status::Kind::kFailed);
  EXPECT_EQ(failed.subject, db_ + "." + std::string(70, 'y'));
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"two"});
  // The drop uses if exists, so a name without a table, such as never, counts as success.
  EXPECT_TRUE(cleaner_->PartsForTests().obsoleteTables.DropFixedTables(db_, {"two", "never"}).ok());
  EXPECT_TRUE(sql_.Tables(db_).empty());
}

}  // namespace
