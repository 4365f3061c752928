// Names with quotes, backticks, spaces and semicolons reach the server as
// names: the statements built around them stay what they were.
#include <gtest/gtest.h>

#include <string>

#include "cleaner/ferrowick.h"
#include "db/sql_quote.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace {

// The schema that the drop hidden inside the hostile name aims at. That name spells it out, so
// both have to change together.
constexpr const char kCanary[] = "fwsq_canary";

class SqlQuoteServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dropping first clears schemas left by a run that never reached TearDown, which would
    // otherwise make the create fail.
    for (const std::string& name : {std::string(kCanary), hostile}) {
      ASSERT_TRUE(sql.Exec("drop schema if exists " + QuoteName(name))) << sql.lastError();
      ASSERT_TRUE(sql.Exec("create schema " + QuoteName(name))) << sql.lastError();
    }
    ASSERT_TRUE(sql.Exec("create table `fwsq_canary`.`keep` (id int)"));
  }
  void TearDown() override {
    sql.Exec("drop schema if exists " + QuoteName(hostile));
    sql.Exec("drop schema if exists " + QuoteName(kCanary));
  }

  void CreateTable(const std::string& table) {
    ASSERT_TRUE(sql.Exec("create table " + QuoteName(hostile) + "." + QuoteName(table) +
                         " (id int) engine=MyISAM"))
        << sql.lastError();
  }

  // Were the name pasted in unquoted, the server would run the drop.
  const std::string hostile = "fwsq`q' x; drop schema fwsq_canary #";
  SandboxSql sql{SharedSandboxRoot()};
  ConnectedCleaner cleaner{SandboxConnInfo(SharedSandboxRoot())};
  LogCapture log;
};

TEST_F(SqlQuoteServerTest, HostileSchemaNameIsReadAsAName) {
  CreateTable("ALogMid_20100305");
  // This table carries the earlier of the two dates, so the expected 20100301 can only come from
  // reading the name with the backtick, quote and semicolon correctly.
  CreateTable("ALogMid_x`'; y_20100301");
  CreateTable("A20100215");
  CreateTable("A 2010'`;");

  EXPECT_EQ(cleaner.PartsForTests().logDates.FindLogMidDate(hostile, kTempCopyPrefix, kBackupPrefix), "20100301");
  EXPECT_EQ(log.CountMessage("find logmid date, {ALogMid_x`'; y}=>{20100301} current(20100305)"), 1);
  // QuoteName doubles the backtick inside the name, so fwsq`q' appears as fwsq``q' and the
  // identifier doesn't end early.
  EXPECT_EQ(log.CountMessage("strSQL = show tables in `fwsq``q' x; drop schema fwsq_canary #` "
                             "like '%LogMid\\_%'"),
            1);

  // The table A 2010'`; has no day to offer: it is logged and passed over, which leaves 20100215.
  EXPECT_EQ(cleaner.PartsForTests().logDates.GetFirstDay(hostile), "20100215");
  EXPECT_EQ(log.CountMessage("logmid date = A 2010'`;, is not a yqlog data"), 1);

  EXPECT_FALSE(log.Contains(" E ")) << log.Text();
  // The table is still there only if the drop inside the schema name never ran as a statement.
  EXPECT_TRUE(sql.Exists(kCanary, "keep"));
}

}  // namespace
