// The client library of the Windows build against a real server: the
// Windows test run (scripts/test-windows.sh) starts a sandbox server on
// 127.0.0.1 and names it in the environment; a run without it is set up
// wrong and fails. The Linux build's server tests cover the same ground.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/mysql_base.h"

namespace {

// The sandbox server the environment names; port 0 when it names none.
DbConnInfo SandboxFromEnvironment() {
  DbConnInfo info;
  const char* port = std::getenv("FERROWICK_CLIENT_TEST_PORT");
  const char* password = std::getenv("FERROWICK_CLIENT_TEST_PASSWORD");
  if (port == nullptr || password == nullptr || *password == '\0') return info;
  info.host = "127.0.0.1";
  info.port = std::atoi(port);
  info.user = "root";
  info.password = password;
  info.database = "mysql";
  return info;
}

TEST(MysqlClientSandbox, ReadsRowsNullsAndUtf8AndReportsServerErrors) {
  DbConnInfo info = SandboxFromEnvironment();
  ASSERT_GT(info.port, 0) << "FERROWICK_CLIENT_TEST_PORT and FERROWICK_CLIENT_TEST_PASSWORD "
                             "must name the sandbox server (scripts/test-windows.sh sets them)";

  CMysqlBase db(info);
  ASSERT_EQ(db.execute("set names utf8mb4"), 0) << db.getLastError();
  RecordSet records;
  ASSERT_EQ(db.fetchRecordSet("select 'gr\xC3\xBC\xC3\x9F' as word, null as nothing, 42 as n",
                              records),
            0)
      << db.getLastError();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["word"], "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(records[0]["nothing"], "NULL");
  EXPECT_EQ(records[0]["n"], "42");

  EXPECT_EQ(db.fetchRecordSet("select * from mysql.fw_no_such_table", records), -1);
  EXPECT_EQ(db.getLastErrorNo(), 1146u);

  DbConnInfo wrong = info;
  wrong.password = "wrong-password";
  CMysqlBase refused(wrong);
  EXPECT_EQ(refused.connectDB(), -1);
  EXPECT_EQ(refused.getLastErrorNo(), 1045u);
}

}  // namespace
