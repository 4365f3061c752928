// LogMid date and first day of one database, read from its real tables on
// the shared sandbox server. Each test works in a schema of its own.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/days/log_date.h"
#include "db/sql_quote.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace {

// Checks the dates the cleaner derives from table names alone. A test creates empty tables through
// its own sql connection, lets the cleaner look them up, then compares the returned date and the
// log lines that show which path was taken. SetUp must have made the schema before CreateTables
// runs, and the expected log texts are built from the same schema name that is passed to the
// cleaner.
class LogDatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // MySQL limits schema names to 64 characters. The prefix takes 5, so tests whose names agree
    // in their first 59 characters would share a schema.
    schema = (std::string("fwld_") + test->name()).substr(0, 64);
    ASSERT_TRUE(sql.Exec("drop schema if exists " + QuoteName(schema)));
    ASSERT_TRUE(sql.Exec("create schema " + QuoteName(schema)));
  }
  void TearDown() override { sql.Exec("drop schema if exists " + QuoteName(schema)); }

  void CreateTables(const std::vector<std::string>& tables) {
    for (const std::string& table : tables) {
      ASSERT_TRUE(sql.Exec("create table " + QuoteName(schema) + "." + QuoteName(table) +
                           " (id int) engine=MyISAM"))
          << sql.lastError();
    }
  }
  std::string LogMidQuery() const {
    // The server receives \_, a literal underscore. A plain _ would match any character, and
    // LogMid20100301 would then be listed too, with its 2 in that place.
    return "show tables in `" + schema + "` like '%LogMid\\_%'";
  }

  SandboxSql sql{SharedSandboxRoot()};
  ConnectedCleaner cleaner{SandboxConnInfo(SharedSandboxRoot())};
  std::string schema;
  LogCapture log;
};

TEST_F(LogDatesTest, EachKindKeepsItsLatestDateAndTheEarliestOfThemWins) {
  // The latest of ALogMid is 20100310 and of BLogMid 20100305; the smaller of the two is the
  // answer. 20100301 is earlier still but loses to a later table of its own kind. A20100301 has no
  // LogMid part, hence three records.
  CreateTables({"ALogMid_20100301", "ALogMid_20100310", "BLogMid_20100305", "A20100301"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100305");
  EXPECT_EQ(log.CountMessage("strSQL = " + LogMidQuery()), 1);
  EXPECT_EQ(log.CountMessage("records.size(3)"), 1);
  EXPECT_EQ(log.CountMessage("find logmid date, {BLogMid}=>{20100305} current(20100310)"), 1);
  EXPECT_EQ(log.CountMessage("find logmid date final is (20100305)"), 1);
  EXPECT_FALSE(log.Contains(" W ")) << log.Text();
  EXPECT_FALSE(log.Contains(" E ")) << log.Text();
}

TEST_F(LogDatesTest, TablesOfAnInterruptedConversionCountUnderTheirOwnNames) {
  // Left untrimmed, tobakmyisamBLogMid would be a kind of its own with 20100302 and would win.
  // Trimmed, that date only competes with the later 20100305 of BLogMid.
  CreateTables({"ALogMid_20100301", "ALogMid_20100310", "BLogMid_20100305",
                "totmpmyisamALogMid_20100320", "tobakmyisamBLogMid_20100302"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100305");
  EXPECT_EQ(log.CountMessage("has a last time deal table totmpmyisamALogMid_20100320, try to "
                             "trim prefix to ALogMid_20100320"),
            1);
  EXPECT_EQ(log.CountMessage("has a last time deal table tobakmyisamBLogMid_20100302, try to "
                             "trim prefix to BLogMid_20100302"),
            1);
  // ALogMid now keeps 20100320, BLogMid still 20100305.
  EXPECT_EQ(log.CountMessage("find logmid date, {BLogMid}=>{20100305} current(20100320)"), 1);
}

TEST_F(LogDatesTest, BareLogMidIsAKindOfItsOwn) {
  CreateTables({"LogMid_20100301"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100301");
  EXPECT_EQ(log.CountMessage("find logmid date final is (20100301)"), 1);
  EXPECT_FALSE(log.Contains("find logmid date, {"));
}

TEST_F(LogDatesTest, WithoutLogMidTablesTheUpdateDateIsTaken) {
  // Neither name fits the pattern: one has no LogMid, the other no underscore after it. Neither
  // holds 20100101, so the result cannot have come from them.
  CreateTables({"A20100301", "LogMid20100301"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100101");
  EXPECT_EQ(log.CountMessage("no table found when execute{" + LogMidQuery() +
                             "}, set to update date(20100101)"),
            1);
  EXPECT_FALSE(log.Contains("find logmid date final"));
}

TEST_F(LogDatesTest, UndatedLogMidTableIsRejectedAndTheUpdateDateIsTaken) {
  // The name fits the query, but what follows its underscore is no date. Unlike with an empty
  // result, the final line is still logged.
  CreateTables({"ALogMid_old"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100101");
  EXPECT_EQ(log.CountMessage("{ALogMid_old} split to {ALogMid}{old} is not a valid logmid data "
                             "format!"),
            1);
  EXPECT_EQ(log.CountMessage("logmid data found, set to update date(20100101)"), 1);
  EXPECT_EQ(log.CountMessage("find logmid date final is (20100101)"), 1);
}

TEST_F(LogDatesTest, FirstDayIsTheEarliestDatedATable) {
  // Here the underscores are wildcards: A and eight more characters. Abackup01 fits and is turned
  // down by the date check. B20100101 and AB20100101 do not fit, or their earlier 20100101 would
  // win.
  CreateTables({"A20100301", "A20100215", "Abackup01", "B20100101", "AB20100101"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.GetFirstDay(schema), "20100215");
  EXPECT_EQ(log.CountMessage("strSQL = show tables in `" + schema + "` like 'A________'"), 1);
  EXPECT_EQ(log.CountMessage("logmid date = Abackup01, is not a yqlog data"), 1);
  EXPECT_EQ(log.CountMessage("found the earliest table in " + schema + " date is 20100215"), 1);
}

TEST_F(LogDatesTest, FirstDayOfADatabaseWithoutDayTablesIsEmpty) {
  // ALogMid_20100301 starts with A but has 16 characters, not nine. GetFirstDay does not fall back
  // to the update date as FindLogMidDate does.
  CreateTables({"ALogMid_20100301", "B20100101"});
  EXPECT_EQ(cleaner.PartsForTests().logDates.GetFirstDay(schema), "");
  EXPECT_FALSE(log.Contains("found the earliest table"));
}

TEST_F(LogDatesTest, FailedStatementReadsAsEmpty) {
  // The show tables statement fails on a missing schema. Both lookups then return what they return
  // for no rows, and the logged failure tells the cases apart.
  ASSERT_TRUE(sql.Exec("drop schema " + QuoteName(schema)));
  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(schema, kTempCopyPrefix, kBackupPrefix), "20100101");
  EXPECT_EQ(log.CountMessage("failed: " + LogMidQuery()), 1);
  EXPECT_EQ(cleaner.PartsForTests().logDates.GetFirstDay(schema), "");
  EXPECT_EQ(log.CountMessage("failed: show tables in `" + schema + "` like 'A________'"), 1);
}

TEST_F(LogDatesTest, QueryFirstColumnTransformsAndDropsEmptyValues) {
  std::list<std::string> values = cleaner.PartsForTests().logDates.QueryFirstColumn(
      "select 'A20100301' as n union all select 'Abackup01' union all select "
      "'totmpmyisamB20100215' union all select ''",
      ExtractTableDate);
  EXPECT_EQ(values, (std::list<std::string>{"20100301", "20100215"}));
  EXPECT_EQ(log.CountMessage("records.size(4)"), 1);
  // First goes by column name, not by place in the select: a is written second, yet its y and z
  // are returned.
  values = cleaner.PartsForTests().logDates.QueryFirstColumn("select 'x' as b, 'y' as a union all select '', 'z'");
  EXPECT_EQ(values, (std::list<std::string>{"y", "z"}));
}

TEST_F(LogDatesTest, AFailedCatalogueReadGivesNoUpdateDate) {
  // This login may send four statements an hour: the three that set up its
  // session and the first date query go through, the second fails.
  const std::string login = "'fwld_limited'@'127.0.0.1'";
  ASSERT_TRUE(sql.Exec("drop user if exists " + login));
  ASSERT_TRUE(sql.Exec("create user " + login +
                       " identified by 'fwld-pw' with max_queries_per_hour 4"))
      << sql.lastError();
  DbConnInfo info = SandboxConnInfo(SharedSandboxRoot());
  info.user = "fwld_limited";
  info.password = "fwld-pw";
  ConnectedCleaner limited(info);

  const std::string date = limited.PartsForTests().logDates.GetUpdateDate();
  // TearDown removes only the schema, while the account belongs to the whole server, so it is
  // dropped here, before the checks.
  sql.Exec("drop user if exists " + login);

  EXPECT_FALSE(IsLogDate(date)) << date;
  EXPECT_EQ(log.CountMessage("can't read the table names that give the update date"), 1);
}

}  // namespace
