// The table copy primitives on real tables of the shared sandbox server: the
// statements they send, and what each failure leaves in the schema.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_flag.h"
#include "common/status.h"
#include "platform/step_point.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"
#include "tests/support/write_after_step.h"

namespace {

// Calls the table copy operations directly on a real server and checks the statements they log as
// well as what stays in the schema. The tests go from single statements, such as drop, create,
// insert and rename, through whole moves of one table to batches under a shared lock. Failures are
// brought about for real: by a login with few rights, an engine that refuses a definition, an id
// column held as text, or a writer let in by the step observer. In the failed moves the rows must
// still be found in the source or in its copy.
const char kUserPassword[] = "copyprim-pw";

// The operations under test run on the connection inside connected_, while sql_ is a separate
// session that prepares tables and inspects the result, so the checks do not depend on the code
// they check.
class CopyPrimitivesTest : public ::testing::Test {
 protected:
  // Tests run in parallel: each has a schema and a login of its own.
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The cuts keep to MySQL's limits of 64 characters for a schema and 32 for a login. With "cp_"
    // in front, tests that run in parallel need names that differ within their first 29
    // characters, or they share a login.
    db_ = ("cp_" + name).substr(0, 64);
    user_ = ("cp_" + name).substr(0, 32);
    ASSERT_TRUE(sql_.ExecScript({
        "drop database if exists `" + db_ + "`",
        "create database `" + db_ + "`",
        "drop user if exists " + Login(),
    })) << sql_.lastError();
  }
  void TearDown() override {
    // The result is not checked; SetUp drops the same names again before it uses them.
    sql_.ExecScript({"drop database if exists `" + db_ + "`", "drop user if exists " + Login()});
  }
  std::string Login() const { return "'" + user_ + "'@'127.0.0.1'"; }
  // A table of the test's schema as the statements name it.
  std::string T(const std::string& table) const { return "`" + db_ + "`.`" + table + "`"; }
  // How many insert statements into the table the log shows as sent.
  size_t InsertsInto(const LogCapture& log, const std::string& table) const {
    size_t count = 0;
    std::istringstream lines(log.Text());
    for (std::string line; std::getline(lines, line);) {
      // The opening brace leaves out failure messages, in which "-1, " stands before the
      // statement. The closing backtick and the blank keep a table whose name merely begins alike
      // from being counted.
      if (line.find("{insert into " + T(table) + " ") != std::string::npos) ++count;
    }
    return count;
  }

  // Table operations logged in as the restricted user, with these grants.
  CTableOps* RestrictedTables(const std::vector<std::string>& grants) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(sql_.Exec("create user " + Login() + " identified by '" + kUserPassword + "'"))
        << sql_.lastError();
    for (const std::string& grant : grants) {
      EXPECT_TRUE(sql_.Exec("grant " + grant + " to " + Login())) << sql_.lastError();
    }
    DbConnInfo info = SandboxConnInfo(SharedSandboxRoot(), db_);
    info.user = user_;
    info.password = kUserPassword;
    // The fixture owns the connection, so the returned pointer holds until the next call of this
    // helper or the end of the test.
    restricted_.reset(new ConnectedTables(info));
    return &restricted_->ops;
  }

  // A table whose auto_id is an ordinary nullable column, with these values.
  void MakeLogTable(const std::string& table, const std::vector<std::string>& autoIds,
                    const std::string& autoIdType = "bigint") {
    // The column is nullable and its key is not unique, so NULL, 0 and negative ids are stored as
    // given. An auto_increment column would by default turn NULL and 0 into new ids.
    ASSERT_TRUE(sql_.Exec("create table " + db_ + "." + table + " (auto_id " + autoIdType +
                          " null, msg varchar(20), key (auto_id)) engine=innodb"))
        << sql_.lastError();
    for (size_t i = 0; i < autoIds.size(); ++i) {
      // The ids are pasted in as SQL text, which lets a test pass null or a quoted '9' as well as
      // a number.
      ASSERT_TRUE(sql_.Exec("insert into " + db_ + "." + table + " values (" + autoIds[i] +
                            ", 'row " + std::to_string(i) + "')"))
          << sql_.lastError();
    }
  }

  // The sources of a batch, s1, s2 and s3 (2, 3 and 1 rows), each beside
  // its empty MyISAM copy b1, b2 and b3.
  void MakeBatchSources() {
    // The sizes differ, so a count noted for the wrong table of a batch would show.
    MakeLogTable("s1", {"1", "2"});
    MakeLogTable("s2", {"1", "2", "3"});
    MakeLogTable("s3", {"7"});
    for (const char* n : {"1", "2", "3"}) {
      ASSERT_TRUE(
          tables_.MakeEmptyCopy(db_, std::string("s") + n, std::string("b") + n, "myisam").ok());
    }
  }

  std::string db_;
  std::string user_;
  SandboxSql sql_{SharedSandboxRoot()};
  ConnectedTables connected_{SandboxConnInfo(SharedSandboxRoot())};
  // A reference into connected_, which therefore has to be declared before it.
  CTableOps& tables_ = connected_.ops;
  std::unique_ptr<ConnectedTables> restricted_;
  LogCapture log_;
};

TEST_F(CopyPrimitivesTest, DropTableQuotesTheNameAndAcceptsAMissingTable) {
  // A backtick inside a quoted name is written twice: the table is called odd`name, and the
  // operation has to double it by itself.
  ASSERT_TRUE(sql_.Exec("create table " + db_ + ".`odd``name` (a int)"));

  EXPECT_TRUE(tables_.DropTable(db_, "odd`name"));
  // "if exists" makes the drop of a missing table succeed, so callers can clear a leftover copy
  // without asking first.
  EXPECT_TRUE(tables_.DropTable(db_, "nosuch"));
  EXPECT_FALSE(sql_.Exists(db_, "odd`name"));
  EXPECT_EQ(log_.CountMessage("{drop table if exists " + T("odd``name") + "}"), 1);
  EXPECT_EQ(log_.CountMessage("{drop table if exists " + T("nosuch") + "}"), 1);
}

TEST_F(CopyPrimitivesTest, CreateTableLikeReplacesTheDestinationAndSetsTheEngine) {
  // The old dst has another column, another engine and a row, so its columns, engine and row count
  // each show whether it was replaced.
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + db_ + ".src (id int primary key, v varchar(10)) engine=innodb",
      "insert into " + db_ + ".src values (1, 'a')",
      "create table " + db_ + ".dst (other int) engine=myisam",
      "insert into " + db_ + ".dst values (7)",
  }));

  // An empty engine name keeps the engine of the source, and no alter table is sent.
  EXPECT_TRUE(tables_.CreateTableLike(db_, "src", "dst", ""));
  EXPECT_EQ(sql_.Engine(db_, "dst"), "innodb");
  EXPECT_EQ(sql_.RowCount(db_, "dst"), 0);
  const std::string columnV = "select count(*) from information_schema.columns where "
                              "table_schema='" + db_ + "' and table_name='dst' and column_name='v'";
  EXPECT_EQ(sql_.Scalar(columnV), "1");
  EXPECT_FALSE(log_.Contains("alter table"));

  // The second call finds the dst of the first one and replaces it again; it names an engine,
  // which accounts for the single alter table against two creates.
  EXPECT_TRUE(tables_.CreateTableLike(db_, "src", "dst", "myisam"));
  EXPECT_EQ(sql_.Engine(db_, "dst"), "myisam");
  EXPECT_EQ(
      log_.CountMessage("{create table if not exists " + T("dst") + " like " + T("src") + "}"), 2);
  EXPECT_EQ(log_.CountMessage("{alter table " + T("dst") + " engine=myisam}"), 1);
  EXPECT_EQ(sql_.RowCount(db_, "src"), 1);
}

TEST_F(CopyPrimitivesTest, CreateTableLikeFailuresLeaveNoDestination) {
  // CSV holds no index, so the engine change really fails.
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + db_ + ".src (id int primary key) engine=innodb",
      "insert into " + db_ + ".src values (1), (2)",
  }));

  // The create succeeds and the alter fails. The new table has to go again, or an empty dst in the
  // wrong engine would be left behind.
  EXPECT_FALSE(tables_.CreateTableLike(db_, "src", "dst", "csv"));
  EXPECT_EQ(log_.CountMessage("alter engine failed, drop table dst! {-1, alter table " + T("dst") +
                              " engine=csv}"),
            1)
      << log_.Text();
  EXPECT_FALSE(sql_.Exists(db_, "dst"));

  // Here the create itself fails, after a dst of that name would have been dropped; the name stays
  // free.
  EXPECT_FALSE(tables_.CreateTableLike(db_, "nosuch", "dst", "myisam"));
  EXPECT_EQ(log_.CountMessage("create table dst like failed! {-1, create table if not exists " +
                              T("dst") + " like " + T("nosuch") + "}"),
            1);
  EXPECT_FALSE(sql_.Exists(db_, "dst"));
  EXPECT_EQ(sql_.RowCount(db_, "src"), 2);
  EXPECT_EQ(sql_.Engine(db_, "src"), "innodb");
}

TEST_F(CopyPrimitivesTest, InsertTableDataCopiesEveryRowInOneStatement) {
  // NULL and 0 are among the ids because the plain insert must not depend on the id at all.
  MakeLogTable("src", {"1", "2", "null", "0"});
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + db_ + ".dst like " + db_ + ".src",
      "create table " + db_ + ".narrow (auto_id bigint)",
  }));

  EXPECT_TRUE(tables_.InsertTableData(db_, "src", "dst"));
  EXPECT_EQ(sql_.DataHash(db_, "dst"), sql_.DataHash(db_, "src"));
  // The columns are named on both sides, so values go by column name and not by position.
  EXPECT_EQ(log_.CountMessage("{insert into " + T("dst") + " (`auto_id`,`msg`) select `auto_id`,`msg` from " + T("src") + "}"), 1);

  // narrow has no msg column, so the server refuses the statement as a whole.
  EXPECT_FALSE(tables_.InsertTableData(db_, "src", "narrow"));
  EXPECT_EQ(log_.CountMessage("insert into narrow from src failed! {-1, insert into " +
                              T("narrow") + " (`auto_id`,`msg`) select `auto_id`,`msg` from " + T("src") + "}"),
            1);
}

// Parts of at most a hundred thousand ids, each starting at the next id
// there: a gap in the ids costs no statement.
TEST_F(CopyPrimitivesTest, ByPartCopiesInPartsOfOneHundredThousand) {
  struct Case {
    std::vector<std::string> autoIds;
    size_t parts;
  };
  // A part begins at the smallest id not yet copied and covers 100000 ids. From id 1 it reaches
  // 100000, so 100001 opens a second part and 200001 a third. From 1 the next id there may be
  // 250000 or 1000000000000: either way the second part begins at that id, and the gap costs
  // nothing. The id 0 lies below the first part.
  const Case cases[] = {
      {{"0", "1"}, 1},
      {{"0", "1", "100000"}, 1},
      {{"0", "1", "100001"}, 2},
      {{"0", "1", "100000", "100001", "200000", "200001"}, 3},
      {{"0", "1", "250000"}, 2},
      {{"0", "1", "1000000000000"}, 2},
  };
  for (const Case& c : cases) {
    // The expected maximum is read from the end of the list, so each case has to name its largest
    // id last.
    const std::string maximum = c.autoIds.back();
    SCOPED_TRACE("maximum " + maximum);
    ASSERT_TRUE(sql_.ExecScript(
        {"drop table if exists " + db_ + ".src", "drop table if exists " + db_ + ".dst"}));
    MakeLogTable("src", c.autoIds);
    ASSERT_TRUE(sql_.Exec("create table " + db_ + ".dst like " + db_ + ".src"));
    // A capture of its own for each case, so that the inserts of earlier cases are not counted
    // again.
    LogCapture log;

    EXPECT_TRUE(tables_.InsertTableDataByPart(db_, "src", "dst"));
    EXPECT_EQ(log.CountMessage("max(auto_id) from " + db_ + ".src is " + maximum), 1);
    // One statement for the rows below the first part, then one per part.
    EXPECT_EQ(InsertsInto(log, "dst"), c.parts + 1) << log.Text();
    EXPECT_EQ(sql_.DataHash(db_, "dst"), sql_.DataHash(db_, "src"));
  }
}

TEST_F(CopyPrimitivesTest, ByPartOnAnEmptySourceCopiesNothingAndSucceeds) {
  MakeLogTable("src", {});
  ASSERT_TRUE(sql_.Exec("create table " + db_ + ".dst like " + db_ + ".src"));

  EXPECT_TRUE(tables_.InsertTableDataByPart(db_, "src", "dst"));
  // max() over no rows is NULL and is taken as 0. The statement for the rows below the first part
  // is still sent, which makes the one insert expected next.
  EXPECT_EQ(log_.CountMessage("max(auto_id) from " + db_ + ".src is 0"), 1);
  EXPECT_EQ(InsertsInto(log_, "dst"), 1u) << log_.Text();
  EXPECT_EQ(sql_.RowCount(db_, "dst"), 0);
}

TEST_F(CopyPrimitivesTest, RowsWithoutAPositiveAutoIdSurviveTheByPartCopy) {
  struct Case {
    std::string name;
    std::vector<std::string> autoIds;
  };
  // NULL, 0 and -5 fall into no part and travel with the statement sent ahead of the parts.
  // Without it the copy of "mixed" would hold 2 of its 5 rows.
  const Case cases[] = {
      {"mixed", {"null", "0", "-5", "3", "100001"}},
      {"nonpositive", {"null", "0", "-5"}},  // the maximum reads as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeLogTable(c.name, c.autoIds);
    const std::string before = sql_.DataHash(db_, c.name);

    EXPECT_TRUE(tables_.CopyAndDropTable(db_, c.name, "copy" + c.name, "myisam", /*byPart=*/true));
    EXPECT_FALSE(sql_.Exists(db_, c.name));
    EXPECT_EQ(sql_.RowCount(db_, "copy" + c.name), static_cast<long long>(c.autoIds.size()));
    // The hash was taken from the source, which is gone by now; equal counts alone would not show
    // a changed id.
    EXPECT_EQ(sql_.DataHash(db_, "copy" + c.name), before);
  }
}

TEST_F(CopyPrimitivesTest, ByPartCoversAMaximumBeyondThirtyTwoBits) {
  // Two parts: one from id 1, one from 4294967295.
  MakeLogTable("src", {"1", "4294967295", "4294967296", "4294967301"});
  const std::string before = sql_.DataHash(db_, "src");

  EXPECT_TRUE(tables_.ConvertTable(db_, "src", "totmpmyisam", "myisam", /*byPart=*/true).ok());
  EXPECT_EQ(log_.CountMessage("max(auto_id) from " + db_ + ".src is 4294967301"), 1);
  // The statement for the rows below the first part, then the two parts. The copy's name is the
  // given prefix followed by the table's name.
  EXPECT_EQ(InsertsInto(log_, "totmpmyisamsrc"), 3u) << log_.Text();
  EXPECT_EQ(sql_.Engine(db_, "src"), "myisam");
  EXPECT_EQ(sql_.DataHash(db_, "src"), before);
}

TEST_F(CopyPrimitivesTest, ByPartStopsBetweenPartsOnAStopSignal) {
  MakeLogTable("src", {"1", "200000"});
  ASSERT_TRUE(sql_.Exec("create table " + db_ + ".dst like " + db_ + ".src"));
  // The flag is global and is set back right after the call. Only an EXPECT stands between, so the
  // test cannot leave with the flag at 0.
  g_run = 0;

  EXPECT_FALSE(tables_.InsertTableDataByPart(db_, "src", "dst"));
  g_run = 1;

  EXPECT_EQ(log_.CountMessage("stop signal while copying " + db_ + ".src by part, the copy is "
                              "given up"),
            1);
  // Only the rows below the first part were copied.
  EXPECT_EQ(InsertsInto(log_, "dst"), 1u) << log_.Text();
  // Both ids are positive, so the one statement that was sent found nothing to copy, and the first
  // part was never begun.
  EXPECT_EQ(sql_.RowCount(db_, "dst"), 0);
}

TEST_F(CopyPrimitivesTest, ByPartWithoutAnAutoIdDropsTheCopyAndKeepsTheSource) {
  ASSERT_TRUE(sql_.ExecScript({"create table " + db_ + ".plain (id int) engine=innodb",
                               "insert into " + db_ + ".plain values (1)"}));

  // The empty copy is made before the maximum is asked for, so the failed query has to take it
  // away again.
  EXPECT_FALSE(tables_.CopyAndDropTable(db_, "plain", "copyplain", "myisam", /*byPart=*/true));
  EXPECT_EQ(log_.CountMessage("fetchRecordSet failed! {-1, select max(auto_id) as max_auto_id "
                              "from " +
                              T("plain") + "}"),
            1);
  EXPECT_EQ(log_.CountMessage("insert into copyplain from plain failed! try clean table copyplain"),
            1);
  EXPECT_FALSE(sql_.Exists(db_, "copyplain"));
  EXPECT_EQ(sql_.RowCount(db_, "plain"), 1);
}

TEST_F(CopyPrimitivesTest, AShortCopyKeepsItsSource) {
  // auto_id kept as text: max() compares text, so '9' is the maximum and
  // the row '150000' lies beyond every part.
  MakeLogTable("src", {"'9'", "'150000'"}, "varchar(10)");
  const std::string before = sql_.DataHash(db_, "src");

  EXPECT_FALSE(tables_.CopyAndDropTable(db_, "src", "dst", "myisam", /*byPart=*/true));
  EXPECT_EQ(log_.CountMessage("copy dst holds 1 rows but src holds 2, keep src and drop dst!"), 1)
      << log_.Text();
  // Both counts come from one statement, so they are read together.
  EXPECT_EQ(log_.CountMessage("{select (select count(*) from " + T("src") +
                              ") as source_rows, "
                              "(select count(*) from " +
                              T("dst") + ") as copy_rows}"),
            1);
  // The drop of the source must not even be sent when the copy is short.
  EXPECT_FALSE(log_.Contains("{drop table if exists " + T("src") + "}"));
  EXPECT_FALSE(sql_.Exists(db_, "dst"));
  EXPECT_EQ(sql_.DataHash(db_, "src"), before);
}

TEST_F(CopyPrimitivesTest, RenameTableNeverReplacesATableOfTheNewName) {
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + db_ + ".a (id int)",
      "insert into " + db_ + ".a values (1), (2)",
      "create table " + db_ + ".b (id int)",
      "insert into " + db_ + ".b values (9)",
  }));

  // The server refuses a rename to a name in use. Both tables keep their rows, and the operation
  // does not clear the way by dropping b.
  EXPECT_FALSE(tables_.RenameTable(db_, "a", "b"));
  EXPECT_EQ(sql_.RowCount(db_, "a"), 2);
  EXPECT_EQ(sql_.RowCount(db_, "b"), 1);
  EXPECT_FALSE(log_.Contains("{drop table"));

  EXPECT_TRUE(tables_.RenameTable(db_, "a", "c"));
  EXPECT_FALSE(sql_.Exists(db_, "a"));
  EXPECT_EQ(sql_.RowCount(db_, "c"), 2);
}

TEST_F(CopyPrimitivesTest, ConvertTableKeepsNameAndRowsInTheOtherEngine) {
  MakeLogTable("UserName", {"1", "2", "3"});
  const std::string before = sql_.DataHash(db_, "UserName");
  // A capture begun here holds the statements of this conversion only, so the search for the order
  // cannot hit earlier ones.
  LogCapture log;

  EXPECT_TRUE(
      tables_.ConvertTable(db_, "UserName", "totmpmyisam", "myisam", /*byPart=*/false).ok());
  EXPECT_EQ(sql_.Engine(db_, "UserName"), "myisam");
  EXPECT_EQ(sql_.DataHash(db_, "UserName"), before);
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"UserName"});

  // The first drop clears a copy left by an earlier run. The count stands before the drop of the
  // source, because afterwards nothing is left to compare with, and the rename comes last, because
  // the name is free only then.
  const std::vector<std::string> order = {
      "{drop table if exists " + T("totmpmyisamUserName") + "}",
      "{create table if not exists " + T("totmpmyisamUserName") + " like " + T("UserName") + "}",
      "{alter table " + T("totmpmyisamUserName") + " engine=myisam}",
      "{insert into " + T("totmpmyisamUserName") + " (`auto_id`,`msg`) select `auto_id`,`msg` from " + T("UserName") + "}",
      "{select (select count(*) from " + T("UserName") +
          ") as source_rows, (select count(*) "
          "from " +
          T("totmpmyisamUserName") + ") as copy_rows}",
      "{drop table if exists " + T("UserName") + "}",
      "{rename table " + T("totmpmyisamUserName") + " to " + T("UserName") + "}",
  };
  size_t previous = 0;
  for (const std::string& statement : order) {
    // Find gives the first place of a statement, and each must lie at or after the one before it.
    // The backticks around the whole name keep UserName from matching inside totmpmyisamUserName.
    const size_t at = log.Find(statement);
    ASSERT_NE(at, std::string::npos) << statement;
    EXPECT_GE(at, previous) << statement;
    previous = at;
  }
}

TEST_F(CopyPrimitivesTest, AFailingFinalDropKeepsSourceAndCompleteCopy) {
  MakeLogTable("t2", {"1", "2"});
  // The rights allow reading and locking the source and making and filling the copy, so only the
  // last step, the drop of the source, is refused.
  CTableOps* tables = RestrictedTables(
      {"all on " + db_ + ".c2", "select on " + db_ + ".t2", "lock tables on " + db_ + ".*"});

  EXPECT_FALSE(tables->CopyAndDropTable(db_, "t2", "c2", "myisam", /*byPart=*/false));
  EXPECT_EQ(log_.CountMessage("drop table failed!{-1:drop table if exists " + T("t2") + "}!"), 1)
      << log_.Text();
  // Source and copy both stay whole: the copy was counted and found complete before the drop was
  // tried, so it is not thrown away.
  EXPECT_EQ(sql_.RowCount(db_, "t2"), 2);
  EXPECT_EQ(sql_.DataHash(db_, "c2"), sql_.DataHash(db_, "t2"));
}

TEST_F(CopyPrimitivesTest, AWholeMoveTellsATableGoneFromAFailureAndForgetsEarlierMoves) {
  MakeLogTable("t", {"1", "2"});
  const auto noteRows = [](long long) { return true; };
  struct Case {
    const char* what;
    std::function<Status()> move;
  };
  // Each move is given a source that does not exist, so it fails on its first statement that reads
  // it.
  const Case cases[] = {
      {"convert", [&] { return tables_.ConvertTable(db_, "nosuch", "tmp", "myisam", false); }},
      {"live", [&] { return tables_.ConvertLiveTable(db_, "nosuch", "tmp", "myisam"); }},
      {"empty copy", [&] { return tables_.MakeEmptyCopy(db_, "nosuch", "bak", "myisam"); }},
      {"backup", [&] { return tables_.BackUpTable(db_, "nosuch", "bak", "myisam", noteRows); }},
      {"restore", [&] { return tables_.RestoreTable(db_, "nosuch", "back", "innodb"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Status gone = c.move();
    EXPECT_EQ(gone.kind, Status::Kind::kGone);
    EXPECT_EQ(gone.subject, db_ + ".nosuch");
    // The message begins with the server's error number; 1146 means a missing table, which is what
    // separates kGone from kFailed.
    EXPECT_EQ(gone.message.rfind("1146: ", 0), 0u) << gone.message;
    // The next move is judged on its own statements: the missing table of
    // the one before does not excuse its failure.
    const Status failed = tables_.RestoreTable(db_, "t", "t", "innodb");
    EXPECT_EQ(failed.kind, Status::Kind::kFailed) << failed.message;
    EXPECT_EQ(sql_.RowCount(db_, "t"), 2);
  }
  // Neither the moves of a missing table nor the refused restores leave a table behind.
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"t"});
}

TEST_F(CopyPrimitivesTest, ABackupCopiesAgainUnderTheLockWhenAWriterChangedTheSource) {
  MakeLogTable("src", {"1", "2", "3"});
  // A backup fills a copy that is already there, so the empty one is made first, in the engine it
  // is to have.
  ASSERT_TRUE(sql_.ExecScript({"create table " + T("bak") + " like " + T("src"),
                               "alter table " + T("bak") + " engine=myisam"}))
      << sql_.lastError();
  SandboxSql writer(SharedSandboxRoot());
  // The writer inserts one row once the backup's fill (the first insert
  // into the copy) is done.
  WriteAfterStep::Arm(&writer, "insert into " + T("bak") + " ",
                      "insert into " + T("src") + " values (4, 'late')");
  // No count can be -1, so a note that was never called would show.
  long long noted = -1;
  platform::SetStepObserver(WriteAfterStep::Observe);
  // The note gets the row count before the source is dropped. Returning true lets the drop go
  // ahead; a false return keeps the source.
  const Status backedUp = tables_.BackUpTable(db_, "src", "bak", "myisam", [&](long long rows) {
    noted = rows;
    return true;
  });
  platform::SetStepObserver(nullptr);

  ASSERT_TRUE(WriteAfterStep::Pending().acknowledged) << writer.lastError();
  EXPECT_TRUE(backedUp.ok()) << backedUp.message << "\n" << log_.Text();
  EXPECT_EQ(log_.CountMessage(db_ + ".src holds 4 rows, its copy bak 3: a writer changed it "
                              "during the copy; it is copied again under the lock"),
            1);
  // The fill copied 3 rows and the writer added one. Under the lock the counts 4 and 3 differ, the
  // copy is made again, and the note gets the new number.
  EXPECT_EQ(noted, 4);
  EXPECT_FALSE(sql_.Exists(db_, "src"));
  EXPECT_EQ(sql_.RowCount(db_, "bak"), 4);
  EXPECT_EQ(sql_.Engine(db_, "bak"), "myisam");
}

TEST_F(CopyPrimitivesTest, ABackupBatchSharesOneLockAndNoteAndCopiesAgainWhatAWriterChanged) {
  // A failed ASSERT inside the helper would return from the helper only; this wrapper ends the
  // test as well.
  ASSERT_NO_FATAL_FAILURE(MakeBatchSources());
  // The copies' files are synced in the sandbox's own data folder.
  ConnectedTables durable(SandboxConnInfo(SharedSandboxRoot()),
                          WindowsPath(SharedSandboxRoot()) + "\\MYSQL\\MySQL Server 5.0\\data\\");
  SandboxSql writer(SharedSandboxRoot());
  // Only s2 is changed, and only after its own fill, so s1 and s3 still match their copies when
  // the batch is counted.
  WriteAfterStep::Arm(&writer, "insert into " + T("b2") + " ",
                      "insert into " + T("s2") + " values (4, 'late')");
  std::vector<std::vector<std::string>> notes;
  std::vector<BatchTable> batch = {{db_, "s1", "b1"}, {db_, "s2", "b2"}, {db_, "s3", "b3"}};
  platform::SetStepObserver(WriteAfterStep::Observe);
  durable.ops.BackUpTables(batch, "myisam", [&](const std::vector<BatchTable*>& counted) {
    notes.emplace_back();
    for (const BatchTable* table : counted) {
      // Written as copy and count, "b1=2", which shows both the grouping of the notes and the
      // numbers they were given.
      notes.back().push_back(table->copy + "=" + std::to_string(table->rows));
      // Noted while every source is still there.
      EXPECT_TRUE(sql_.Exists(db_, table->source));
    }
    return true;
  });
  platform::SetStepObserver(nullptr);

  ASSERT_TRUE(WriteAfterStep::Pending().acknowledged) << writer.lastError();
  for (const BatchTable& table : batch) {
    EXPECT_TRUE(table.outcome.ok()) << table.source << ": " << table.outcome.message;
    EXPECT_FALSE(sql_.Exists(db_, table.source));
    EXPECT_EQ(sql_.Engine(db_, table.copy), "myisam");
  }
  // The first note covers the two tables whose counts agree, b1 with 2 and b3 with 1. b2 is left
  // out there and noted alone after it was copied again, with 3 + 1 = 4 rows.
  EXPECT_EQ(notes, (std::vector<std::vector<std::string>>{{"b1=2", "b3=1"}, {"b2=4"}}));
  EXPECT_EQ(sql_.RowCount(db_, "b1"), 2);
  EXPECT_EQ(sql_.RowCount(db_, "b2"), 4);
  EXPECT_EQ(sql_.RowCount(db_, "b3"), 1);
  // One lock on the whole batch; for the table a writer changed, one to
  // count it again and one to copy it again.
  EXPECT_EQ(log_.CountStatements("lock tables"), 3) << log_.Text();
  // A session that has locked tables may use only those, so each source is locked together with
  // its copy.
  EXPECT_TRUE(log_.Contains("{lock tables " + T("s1") + " write, " + T("b1") + " write, " +
                            T("s2") + " write, " + T("b2") + " write, " + T("s3") + " write, " +
                            T("b3") + " write}"))
      << log_.Text();
  // The sources counted together go in one statement.
  EXPECT_TRUE(log_.Contains("{drop table if exists " + T("s1") + ", " + T("s3") + "}"))
      << log_.Text();
}

TEST_F(CopyPrimitivesTest, ABatchDropThatFailsDropsEachTableAloneAndTellsWhichFailed) {
  MakeLogTable("d1", {"1"});
  MakeLogTable("d3", {"3"});
  // The server refuses to drop a table that another one's foreign key refers to.
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + T("parent") + " (id int primary key) engine=innodb",
      "create table " + T("child") + " (id int, foreign key (id) references " + T("parent") +
          " (id)) engine=innodb",
  })) << sql_.lastError();
  // The table that cannot be dropped stands in the middle, so d3 shows whether the work goes on
  // after the failure. The copies named here are not made, since only the sources are dropped.
  std::vector<BatchTable> batch = {{db_, "d1", "c1"}, {db_, "parent", "cp"}, {db_, "d3", "c3"}};
  std::vector<BatchTable*> sources;
  // The pointers lead into batch and carry the outcomes back, so batch must not grow while they
  // are in use.
  for (BatchTable& table : batch) sources.push_back(&table);

  tables_.DropSources(sources);

  // "if exists" makes the drop of d1 alone succeed whether or not the shared statement had already
  // dropped it.
  EXPECT_TRUE(batch[0].outcome.ok()) << batch[0].outcome.message;
  EXPECT_EQ(batch[1].outcome.kind, Status::Kind::kFailed);
  EXPECT_EQ(batch[1].outcome.subject, db_ + ".parent");
  EXPECT_TRUE(batch[2].outcome.ok()) << batch[2].outcome.message;
  EXPECT_FALSE(sql_.Exists(db_, "d1"));
  EXPECT_TRUE(sql_.Exists(db_, "parent"));
  EXPECT_FALSE(sql_.Exists(db_, "d3"));
  EXPECT_TRUE(log_.Contains("dropping 3 tables in one statement failed")) << log_.Text();
  // Counts the statement that names parent alone; the shared one names three tables and does not
  // match.
  EXPECT_EQ(log_.CountMessage("{drop table if exists " + T("parent") + "}"), 1) << log_.Text();
}

TEST_F(CopyPrimitivesTest, ABackupBatchThatFailsDropsNoSourceWhoseCopyIsNotDurableAndNoted) {
  struct Case {
    const char* what;
    // Tables of the batch beside s1, s2 and s3, and whether the note succeeds.
    std::vector<BatchTable> batch;
    bool noteSucceeds;
    // Per table of the batch: "moved", "kept" (source and whole copy stay),
    // "copy dropped" (source stays alone), "untouched" (source and empty
    // copy stay), "gone".
    std::vector<std::string> expected;
  };
  // A failed note keeps both sources beside their full copies. When the fill of s2 fails, s1,
  // filled before it, is still counted, noted and dropped, while s3 is not begun. A missing table
  // takes only itself out of the batch.
  const std::vector<Case> cases = {
      {"the note fails",
       {{db_, "s1", "b1"}, {db_, "s2", "b2"}},
       false,
       {"kept", "kept"}},
      {"a fill fails: the batch ends there",
       {{db_, "s1", "b1"}, {db_, "s2", "unlike"}, {db_, "s3", "b3"}},
       true,
       {"moved", "failed", "untouched"}},
      {"a table gone: the others go on",
       {{db_, "nosuch", "bn"}, {db_, "s1", "b1"}, {db_, "s3", "b3"}},
       true,
       {"gone", "moved", "moved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases move or drop the sources, so each one starts from an empty schema.
    ASSERT_TRUE(sql_.ExecScript(
        {"drop database if exists `" + db_ + "`", "create database `" + db_ + "`"}));
    ASSERT_NO_FATAL_FAILURE(MakeBatchSources());
    // A copy without the source's columns: its fill fails.
    ASSERT_TRUE(sql_.Exec("create table " + T("unlike") + " (x int) engine=myisam"));
    // BackUpTables writes the outcomes into the batch it is given, and the cases are const, so it
    // works on a copy.
    std::vector<BatchTable> batch = c.batch;
    tables_.BackUpTables(batch, "myisam",
                         [&](const std::vector<BatchTable*>&) { return c.noteSucceeds; });
    for (size_t i = 0; i < batch.size(); ++i) {
      const BatchTable& table = batch[i];
      SCOPED_TRACE(table.source);
      const std::string& expected = c.expected[i];
      // The row counts given by MakeBatchSources. The last value also falls to nosuch, where it is
      // not used.
      const long long rows = table.source == "s1" ? 2 : table.source == "s2" ? 3 : 1;
      if (expected == "moved") {
        EXPECT_TRUE(table.outcome.ok()) << table.outcome.message;
        EXPECT_FALSE(sql_.Exists(db_, table.source));
        EXPECT_EQ(sql_.RowCount(db_, table.copy), rows);
      } else if (expected == "kept") {
        EXPECT_EQ(table.outcome.kind, Status::Kind::kFailed);
        EXPECT_EQ(table.outcome.subject, db_ + "." + table.source);
        EXPECT_EQ(sql_.RowCount(db_, table.source), rows);
        // The copy is complete and stays too: what was missing is the note, not the rows.
        EXPECT_EQ(sql_.RowCount(db_, table.copy), rows);
      } else if (expected == "failed") {
        EXPECT_EQ(table.outcome.kind, Status::Kind::kFailed);
        EXPECT_EQ(table.outcome.subject, db_ + "." + table.source);
        EXPECT_EQ(sql_.RowCount(db_, table.source), rows);
      } else if (expected == "untouched") {
        // The outcome of a table the batch did not reach; its copy is still as empty as
        // MakeEmptyCopy left it.
        EXPECT_EQ(table.outcome.kind, Status::Kind::kNothingToDo);
        EXPECT_EQ(sql_.RowCount(db_, table.source), rows);
        EXPECT_EQ(sql_.RowCount(db_, table.copy), 0);
      } else {
        EXPECT_EQ(table.outcome.kind, Status::Kind::kGone);
      }
    }
  }
}

TEST_F(CopyPrimitivesTest, ARestoreBatchSharesOneLockAndCommitAndLeavesAFailedTableToItsCopy) {
  MakeLogTable("bak1", {"1", "2"});
  MakeLogTable("bak2", {"1", "2", "3"});
  MakeLogTable("bak3", {"7"});
  // A table a writer made under the third one's name while it was a copy.
  MakeLogTable("t3", {"8"});
  for (const char* copy : {"bak1", "bak2", "bak3"}) {
    ASSERT_TRUE(sql_.Exec("alter table " + T(copy) + " engine=myisam")) << sql_.lastError();
  }
  // The table that fails stands in the middle, so the last one shows that the batch goes on after
  // it.
  std::vector<BatchTable> batch = {{db_, "bak1", "t1"}, {db_, "bak3", "t3"}, {db_, "bak2", "t2"}};
  tables_.RestoreTables(batch, "innodb");

  EXPECT_TRUE(batch[0].outcome.ok()) << batch[0].outcome.message;
  EXPECT_TRUE(batch[2].outcome.ok()) << batch[2].outcome.message;
  EXPECT_EQ(batch[1].outcome.kind, Status::Kind::kFailed);
  EXPECT_EQ(batch[1].outcome.subject, db_ + ".bak3");
  EXPECT_EQ(sql_.RowCount(db_, "t1"), 2);
  EXPECT_EQ(sql_.RowCount(db_, "t2"), 3);
  EXPECT_EQ(sql_.Engine(db_, "t1"), "innodb");
  EXPECT_EQ(sql_.Engine(db_, "t2"), "innodb");
  EXPECT_FALSE(sql_.Exists(db_, "bak1"));
  EXPECT_FALSE(sql_.Exists(db_, "bak2"));
  // The table made meanwhile and the copy both stay, for the recovery by rows.
  EXPECT_EQ(sql_.RowCount(db_, "t3"), 1);
  EXPECT_EQ(sql_.RowCount(db_, "bak3"), 1);
  // The two tables that can be restored share one lock and one commit, and the refused one adds
  // neither.
  EXPECT_EQ(log_.CountStatements("lock tables"), 1) << log_.Text();
  EXPECT_EQ(log_.CountStatements("commit"), 1) << log_.Text();
  // bak3 and t3 are missing from the list: the clash of names was found before the lock was taken.
  EXPECT_TRUE(log_.Contains("{lock tables " + T("bak1") + " write, " + T("t1") + " write, " +
                            T("bak2") + " write, " + T("t2") + " write}"))
      << log_.Text();
  // The copies go in one statement as well, and only those whose tables were restored.
  EXPECT_TRUE(log_.Contains("{drop table if exists " + T("bak1") + ", " + T("bak2") + "}"))
      << log_.Text();
}

TEST_F(CopyPrimitivesTest, ARestoreNamesTheColumnsItsDefinitionToldAndAsksTheCatalogueOtherwise) {
  // An invisible column holding other than its default shows a fill that
  // left it out; a computed one cannot be written, so the catalogue names
  // the columns of its table.
  ASSERT_TRUE(sql_.ExecScript({
      "create table " + T("plain") + " (auto_id int not null primary key, msg varchar(20),"
          " `we``ird` int invisible default 7) engine=myisam",
      "insert into " + T("plain") + " (auto_id, msg, `we``ird`) values (1, 'a', 1), (2, 'b', 2)",
      "create table " + T("computed") + " (auto_id int not null primary key, msg varchar(20),"
          " doubled int as (auto_id * 2) virtual) engine=myisam",
      "insert into " + T("computed") + " (auto_id, msg) values (1, 'a'), (5, 'e')",
  })) << sql_.lastError();
  // Taken now, because a restore that succeeds drops the copies it read from.
  const std::string plain = sql_.DataHash(db_, "plain");
  const std::string computed = sql_.DataHash(db_, "computed");
  std::vector<BatchTable> batch = {{db_, "plain", "t1"}, {db_, "computed", "t2"}};
  tables_.RestoreTables(batch, "innodb");

  ASSERT_TRUE(batch[0].outcome.ok()) << batch[0].outcome.message;
  ASSERT_TRUE(batch[1].outcome.ok()) << batch[1].outcome.message;
  // A fill that left the invisible column out would put its default 7 into both rows in place of 1
  // and 2.
  EXPECT_EQ(sql_.DataHash(db_, "t1"), plain);
  EXPECT_EQ(sql_.DataHash(db_, "t2"), computed);
  // One query for the two tables: the definition of plain was enough to name its columns, and the
  // next check shows that the query was for computed.
  EXPECT_EQ(log_.CountStatements("select column_name from information_schema"), 1) << log_.Text();
  EXPECT_TRUE(log_.Contains("table_name='computed'")) << log_.Text();
  EXPECT_TRUE(log_.Contains("{insert into " + T("t1") + " (`auto_id`,`msg`,`we``ird`) select " +
                            "`auto_id`,`msg`,`we``ird` from " + T("plain") + "}"))
      << log_.Text();
}

TEST_F(CopyPrimitivesTest, AFailingRenameBackLeavesTheRowsInTheIntermediateTable) {
  MakeLogTable("t1", {"1", "2", "3"});
  const std::string before = sql_.DataHash(db_, "t1");
  // The table may be read and dropped but not created again.
  CTableOps* tables =
      RestrictedTables({"all on " + db_ + ".totmpmyisamt1", "select, drop on " + db_ + ".t1",
                        "lock tables on " + db_ + ".*"});

  EXPECT_EQ(tables->ConvertTable(db_, "t1", "totmpmyisam", "myisam", /*byPart=*/false).kind,
            Status::Kind::kFailed);
  EXPECT_TRUE(log_.Contains("rename table totmpmyisamt1 to t1 failed! {-1, rename table " +
                            T("totmpmyisamt1") + " to " + T("t1") + "}"));
  EXPECT_EQ(log_.CountMessage(
                "Can't convert table t1, live it's mid temp table totmpmyisamt1, not delete!"),
            1);
  // t1 has been dropped by now, so the intermediate table holds the only rows. This is why it must
  // not be cleaned up like the copies of other failures.
  EXPECT_EQ(sql_.Tables(db_), std::vector<std::string>{"totmpmyisamt1"});
  EXPECT_EQ(sql_.Engine(db_, "totmpmyisamt1"), "myisam");
  EXPECT_EQ(sql_.DataHash(db_, "totmpmyisamt1"), before);
}

}  // namespace

namespace {

// Statements of a log that began with "{create table" or "{alter table".
std::vector<std::string> TableDdl(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A logged statement begins right after the bar. In a failure message words stand before the
    // brace, so a statement quoted there is not counted a second time.
    const size_t brace = line.find("| {");
    if (brace == std::string::npos) continue;
    // Skips the bar and the blank, so that the text begins with the brace and the tests below can
    // ask for position 0.
    const std::string statement = line.substr(brace + 2);
    if (statement.rfind("{create table", 0) == 0 || statement.rfind("{alter table", 0) == 0) {
      found.push_back(statement);
    }
  }
  return found;
}

}  // namespace

// A plain definition gives the copy in one statement; table options another
// engine may read otherwise take the long way. Either way the copy has the
// engine, the columns, the keys and the counter of its source.
TEST_F(CopyPrimitivesTest, CreateNewCopyMakesTheCopyInOneStatementWhereTheDefinitionAllows) {
  // One statement means that the source's definition was reused with another engine; three is the
  // long way. The comment that itself holds ") ENGINE=InnoDB" has to take the long way, since the
  // engine's place in the text can no longer be told from it alone.
  const struct {
    std::string options;
    size_t statements;
  } cases[] = {
      {"engine=innodb", 1},
      {"engine=innodb default charset=utf8mb4 collate=utf8mb4_bin", 1},
      {"engine=innodb comment='a) ENGINE=InnoDB'", 3},
      {"engine=innodb row_format=compact", 3},
      {"engine=innodb stats_persistent=0", 3},
      {"engine=innodb partition by hash(id) partitions 2", 3},
  };
  for (const auto& c : cases) {
    // The comment on the note column holds a line that looks like the end of a definition, so a
    // copy that took it for the end would lose the keys. Deleting row 3 leaves the counter at 4,
    // while the largest id is 2.
    ASSERT_TRUE(sql_.ExecScript({
        "drop table if exists " + db_ + ".src, " + db_ + ".dst",
        "create table " + db_ + ".src (id int not null auto_increment, note varchar(20) "
        "comment 'x\n) ENGINE=MyISAM', primary key (id), key (note)) " + c.options,
        "insert into " + db_ + ".src (note) values ('a'), ('b'), ('c')",
        "delete from " + db_ + ".src where id = 3",
    })) << sql_.lastError();
    LogCapture log;

    EXPECT_TRUE(tables_.CreateNewCopy(db_, "src", "dst", "myisam")) << c.options;

    EXPECT_EQ(TableDdl(log.Text()).size(), c.statements) << c.options << "\n" << log.Text();
    EXPECT_EQ(sql_.Engine(db_, "dst"), "myisam") << c.options;
    EXPECT_EQ(sql_.RowCount(db_, "dst"), 0) << c.options;
    // The counter has to come from the source's own counter: the largest id plus one would give 3.
    EXPECT_EQ(sql_.Scalar("select auto_increment from information_schema.tables where "
                          "table_schema='" + db_ + "' and table_name='dst'"),
              "4")
        << c.options;
    // PRI and MUL show that the primary key and the key on note were both carried over, along with
    // the column types and their order.
    EXPECT_EQ(sql_.Scalar("select group_concat(column_name, ':', column_type, ':', column_key "
                          "order by ordinal_position) from information_schema.columns where "
                          "table_schema='" + db_ + "' and table_name='dst'"),
              "id:int(11):PRI,note:varchar(20):MUL")
        << c.options;
  }
}

// The copy never takes the place of a table: a destination that exists,
// with rows, stays as it is and the copy fails.
TEST_F(CopyPrimitivesTest, CreateNewCopyNeverReplacesATable) {
  MakeLogTable("src", {"1", "2"});
  MakeLogTable("dst", {"7"});
  const std::string before = sql_.DataHash(db_, "dst");

  // Unlike CreateTableLike, which replaces its destination, this operation has to fail when the
  // name is taken.
  EXPECT_FALSE(tables_.CreateNewCopy(db_, "src", "dst", "myisam"));

  EXPECT_EQ(sql_.DataHash(db_, "dst"), before);
  EXPECT_EQ(sql_.Engine(db_, "dst"), "innodb");
  EXPECT_FALSE(log_.Contains("{drop table"));
}

// A definition the other engine refuses fails with nothing left behind.
TEST_F(CopyPrimitivesTest, CreateNewCopyThatTheEngineRefusesLeavesNoDestination) {
  // 400 characters of utf8mb4 may need 1600 bytes. InnoDB accepts such a key in its usual row
  // format, while MyISAM ends at 1000 bytes.
  ASSERT_TRUE(sql_.Exec("create table " + db_ + ".src (k varchar(400) character set utf8mb4 "
                        "primary key, v int) engine=innodb"))
      << sql_.lastError();

  EXPECT_FALSE(tables_.CreateNewCopy(db_, "src", "dst", "myisam"));

  EXPECT_FALSE(sql_.Exists(db_, "dst"));
}

// Rows compared value by value: a value longer than half the packet limit
// (whose hex text the server cannot build), NULL and the empty value must
// each differ from one another and from every other long value.
TEST_F(CopyPrimitivesTest, RowsMissingFromTellsLongNullAndEmptyValuesApart) {
  // Hex text is twice as long as its value, so half the limit plus 1024 bytes gives 2048 bytes too
  // many. The limit is read from the server, so the values stay beyond it whatever its setting.
  const long long packet = std::stoll(sql_.Scalar("select @@max_allowed_packet"));
  // repeat() builds the value on the server, which keeps the insert statement itself short.
  const std::string longA = "repeat('a', " + std::to_string(packet / 2 + 1024) + ")";
  const std::string longB = "repeat('b', " + std::to_string(packet / 2 + 1024) + ")";
  struct Case {
    const char* name;
    std::string fromValue;
    std::string intoValue;
    long long missing;
  };
  // Two values too long for hex must still be told apart, and neither may be taken for NULL. NULL
  // equals NULL here, unlike in a plain SQL comparison, and a single zero byte is not the empty
  // value.
  const std::vector<Case> cases = {
      {"sameLong", longA, longA, 0},
      {"otherLong", longA, longB, 1},
      {"longAndNull", longA, "null", 1},
      {"nullAndLong", "null", longA, 1},
      {"nullAndEmpty", "null", "''", 1},
      {"nullAndNull", "null", "null", 0},
      {"zeroByte", "x'00'", "''", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sql_.ExecScript({
        "drop table if exists " + T("f") + ", " + T("i"),
        "create table " + T("f") + " (id int, v longblob) engine=innodb",
        "create table " + T("i") + " (id int, v longblob) engine=myisam",
        "insert into " + T("f") + " values (1, " + c.fromValue + ")",
        "insert into " + T("i") + " values (1, " + c.intoValue + ")",
    })) << sql_.lastError();

    // Asked in both directions: with one row on each side a difference is one missing row either
    // way, and the answer must not depend on which table holds the long value.
    EXPECT_EQ(tables_.RowsMissingFrom(db_, "f", "i"), c.missing);
    EXPECT_EQ(tables_.RowsMissingFrom(db_, "i", "f"), c.missing);
  }
}
