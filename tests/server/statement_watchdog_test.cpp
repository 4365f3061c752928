// The bounds of a connection's waits on a live server: a lock wait ends
// after lock_wait_seconds where the server has no lock_wait_timeout (the
// watchdog's kill query, forced here through the test-only seam, since
// MariaDB has the variable) as where the server ends it itself; a healthy
// statement longer than every limit runs to its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql_base.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox_sql.h"

namespace {

class StatementWatchdogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sql.ExecScript({
        "drop schema if exists fw_watchdog",
        "create schema fw_watchdog",
        "create table fw_watchdog.t (id int primary key, v varchar(10)) engine=myisam",
        "insert into fw_watchdog.t values (1, 'a'), (2, 'b'), (3, 'c')",
    })) << sql.lastError();
  }
  void TearDown() override { sql.Exec("drop schema if exists fw_watchdog"); }

  SandboxSql sql{SharedSandboxRoot()};
  LogCapture log;
};

TEST_F(StatementWatchdogTest, LockWaitEndsAfterTheLimitOnEveryServer) {
  struct Case {
    const char* statement;
    const char* holderLock;
    bool serverLacksLockWaitTimeout;  // else the server ends the wait itself
  };
  const std::vector<Case> cases = {
      {"drop table fw_watchdog.t", "read", true},
      {"lock tables fw_watchdog.t write", "read", true},
      {"lock tables fw_watchdog.t read", "write", true},
      {"drop table fw_watchdog.t", "read", false},
  };
  const std::string hash = sql.DataHash("fw_watchdog", "t");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.statement) + " against a " + c.holderLock + " lock, seam " +
                 (c.serverLacksLockWaitTimeout ? "on" : "off"));
    SandboxSql holder(SharedSandboxRoot());
    ASSERT_TRUE(holder.Exec(std::string("lock tables fw_watchdog.t ") + c.holderLock))
        << holder.lastError();
    DbConnInfo info = SandboxConnInfo(SharedSandboxRoot());
    info.lockWaitSeconds = 2;
    info.serverAnswerSeconds = 30;
    info.testOnlyServerLacksLockWaitTimeout = c.serverLacksLockWaitTimeout;
    LogCapture caseLog;
    CMysqlBase db(info);

    EXPECT_EQ(db.execute(c.statement), -1);

    EXPECT_EQ(db.getLastErrorNo(), 1205u) << db.getLastError();
    EXPECT_EQ(caseLog.CountMessage("a lock wait ran out after 2 seconds, the statement was given up"),
              1)
        << caseLog.Text();
    EXPECT_EQ(caseLog.Contains("{kill query "), c.serverLacksLockWaitTimeout) << caseLog.Text();
    EXPECT_FALSE(caseLog.Contains("server_answer_seconds")) << caseLog.Text();
    // The connection stays usable: only the statement was ended.
    EXPECT_EQ(db.execute("select 1"), 0) << db.getLastError();
    EXPECT_TRUE(holder.Exec("unlock tables")) << holder.lastError();
    EXPECT_EQ(sql.DataHash("fw_watchdog", "t"), hash);
  }
}

// No table of its own: the lock test's schema comes and goes beside it.
TEST(StatementWatchdogLiveTest, HealthyStatementLongerThanEveryLimitRunsToItsEnd) {
  LogCapture log;
  DbConnInfo info = SandboxConnInfo(SharedSandboxRoot());
  info.lockWaitSeconds = 1;
  info.serverAnswerSeconds = 1;
  info.testOnlyServerLacksLockWaitTimeout = true;
  CMysqlBase db(info);
  RecordSet records;

  ASSERT_EQ(db.fetchRecordSet("select sleep(5) as slept, count(*) as n from mysql.user", records),
            0)
      << db.getLastError();
  EXPECT_EQ(db.execute("do sleep(4)"), 0) << db.getLastError();

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["slept"], "0");  // sleep() gives 1 when it was interrupted
  EXPECT_NE(records[0]["n"], "0");
  EXPECT_FALSE(log.Contains("{kill query ")) << log.Text();
  EXPECT_FALSE(log.Contains(" E ")) << log.Text();
}

}  // namespace
