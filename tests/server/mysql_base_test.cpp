// The connection wrapper against the real sandbox server.
#include "db/mysql_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace {

// Pins down what callers can rely on from CMysqlBase by running real statements and reading back
// return codes, rows, the stored error and the log. The calls return 0 on success and -1 on
// failure, and the number and text of a failure stay in the object. A connection is opened on
// demand by the first statement, and again after close, so tests build an object from the
// fixture's info and query at once. fetchRecordSet collects the rows, while fetchRows hands them
// to a callback one by one.
class MysqlBaseTest : public ::testing::Test {
 protected:
  DbConnInfo info = SandboxConnInfo(SharedSandboxRoot());
  LogCapture log;
};

TEST_F(MysqlBaseTest, ExecuteConnectsOnDemandAfterEchoingTheStatement) {
  CMysqlBase db(info);
  EXPECT_FALSE(db.isConnected());
  EXPECT_EQ(db.execute("select 1"), 0);
  EXPECT_TRUE(db.isConnected());
  EXPECT_EQ(log.CountMessage("{select 1}"), 1);
  EXPECT_EQ(db.connectDB(), 0);  // already connected: nothing happens
  EXPECT_EQ(db.getLastErrorNo(), 0u);
}

TEST_F(MysqlBaseTest, RowsMapColumnNamesToTextAndNullReadsAsNULL) {
  CMysqlBase db(info);
  RecordSet records;
  ASSERT_EQ(db.fetchRecordSet("select 7 as max_auto_id, null as n, 'x' as s union all "
                              "select 8, 'y', '' ",
                              records),
            0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["max_auto_id"], "7");
  EXPECT_EQ(records[0]["n"], "NULL");
  EXPECT_EQ(records[1]["n"], "y");
  EXPECT_EQ(records[1]["s"], "");
  // A column the query did not return reads like an empty one, so a misspelt name gives no error.
  EXPECT_EQ(records[1]["missing"], "");
}

TEST_F(MysqlBaseTest, RepeatedColumnNameKeepsTheFirstValue) {
  CMysqlBase db(info);
  RecordSet records;
  ASSERT_EQ(db.fetchRecordSet("select 1 as a, 2 as a", records), 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), 1u);
  EXPECT_EQ(records[0]["a"], "1");
}

TEST_F(MysqlBaseTest, EmptyResultAndStatementsWithoutRowsGiveNoRows) {
  CMysqlBase db(info);
  // Starts with one row, so that an empty result proves the old rows were cleared.
  RecordSet records(1);
  EXPECT_EQ(db.fetchRecordSet("select 1 from dual where 1=0", records), 0);
  EXPECT_TRUE(records.empty());
  records.resize(2);
  EXPECT_EQ(db.fetchRecordSet("set @fw_x = 1", records), 0);
  EXPECT_TRUE(records.empty());
}

TEST_F(MysqlBaseTest, FailingQueryKeepsRecordsAndRecordsTheError) {
  CMysqlBase db(info);
  RecordSet records;
  // Unlike an empty result, a query the server refuses leaves the caller's rows alone; this row
  // shows it.
  records.push_back({{"keep", "me"}});
  const std::string sql = "select * from mysql.fw_no_such_table";
  EXPECT_EQ(db.fetchRecordSet(sql, records), -1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["keep"], "me");
  EXPECT_EQ(db.getLastErrorNo(), 1146u);
  // Searching with rfind at position 0 tests for a prefix. The server's own wording after the
  // number is left open.
  EXPECT_EQ(db.getLastError().rfind("execute {" + sql + "} failed, error:(1146, ", 0), 0u)
      << db.getLastError();
  EXPECT_TRUE(log.Contains(" E mysql_base.cpp:"));
  EXPECT_TRUE(log.Contains("| " + db.getLastError() + "\n"));
  db.setLastErrorNo(0);
  EXPECT_EQ(db.getLastErrorNo(), 0u);
}

TEST_F(MysqlBaseTest, ErrorWhileReadingRowsFailsInsteadOfPassingForComplete) {
  CMysqlBase db(info);
  RecordSet records;
  // The server streams rows, then fails at row 5001.
  EXPECT_EQ(db.fetchRecordSet("select seq, if(seq>5000, (select 1 union select 2), seq) as v "
                              "from seq_1_to_10000",
                              records),
            -1);
  // The subquery yields two rows, which is error 1242, but it is evaluated only from seq 5001 on.
  // How many earlier rows are kept is left open, so a caller has to go by the -1.
  EXPECT_LT(records.size(), 10000u);
  EXPECT_EQ(db.getLastErrorNo(), 1242u);
  // The connection stays usable.
  EXPECT_EQ(db.fetchRecordSet("select 2 as two", records), 0);
  ASSERT_EQ(records.size(), 1u);
}

TEST_F(MysqlBaseTest, FetchRowsHandsEveryRowInOrderAndFailsOnAReadError) {
  CMysqlBase db(info);
  std::vector<std::string> seen;
  const auto note = [&seen](RecordRow& row) { seen.push_back(row["seq"]); };
  EXPECT_EQ(db.fetchRows("select seq from seq_1_to_3", note), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  seen.clear();
  // Rows read before the error have already reached the callback and cannot be taken back, so what
  // it gathered is complete only after a 0.
  EXPECT_EQ(db.fetchRows("select seq, if(seq>5000, (select 1 union select 2), seq) as v "
                         "from seq_1_to_10000",
                         note),
            -1);
  EXPECT_LT(seen.size(), 10000u);
  EXPECT_EQ(db.getLastErrorNo(), 1242u);
}

TEST_F(MysqlBaseTest, CloseThenExecuteReconnects) {
  CMysqlBase db(info);
  RecordSet records;
  // The server numbers its sessions with connection_id(). A different number proves a new session,
  // so session settings do not outlive close.
  ASSERT_EQ(db.fetchRecordSet("select connection_id() as id", records), 0);
  std::string first = records[0]["id"];
  db.close();
  EXPECT_FALSE(db.isConnected());
  ASSERT_EQ(db.fetchRecordSet("select connection_id() as id", records), 0);
  EXPECT_NE(records[0]["id"], first);
}

TEST_F(MysqlBaseTest, RefusedConnectionIsLoggedAndRecorded) {
  DbConnInfo wrong = info;
  wrong.password = "not-the-password";
  CMysqlBase db(wrong);
  EXPECT_EQ(db.execute("select 1"), -1);
  EXPECT_EQ(db.getLastErrorNo(), 1045u);
  EXPECT_EQ(db.getLastError().rfind("connect failed, error:", 0), 0u);
  EXPECT_TRUE(log.Contains("| connect failed, error:"));
  // The echo is there although the connection was refused, so it comes before connecting.
  EXPECT_TRUE(log.Contains("{select 1}"));
  // The secret never reaches the log.
  EXPECT_FALSE(log.Contains("not-the-password"));
}

}  // namespace
