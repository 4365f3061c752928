// The check before the services start again, on a sandbox of its own: every
// table the backup took is an InnoDB table again and nothing is left under
// a copy's name, read by name (a copy the server can't open included).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "cleaner/ferrowick.h"
#include "cleaner/checks/restore_check.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

class RestoreCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox_.StartServer());
    ASSERT_TRUE(sql_.ExecScript({
        "create database logdb1",
        "create table logdb1.back (id int primary key) engine=innodb",
        "create table logdb1.day (id int primary key) engine=myisam",
    })) << sql_.lastError();
  }
  Status Check(const SortedTableNames& backedUp, bool sparesStay = false) {
    ConnectedTables connected(SandboxConnInfo(sandbox_.root()));
    return EveryTableBack(connected.connection, WindowsPath(sandbox_.dataDir()) + "\\", backedUp,
                          kBackupPrefix, kTempCopyPrefix, sparesStay);
  }

  SandboxInstallation sandbox_{""};
  SandboxSql sql_ = sandbox_.Sql();
  LogCapture log_;
};

TEST_F(RestoreCheckTest, PassesWhenEveryTableIsBackInInnodb) {
  EXPECT_TRUE(Check({{"logdb1", "back"}}).ok()) << log_.Text();
}

TEST_F(RestoreCheckTest, ATableNotBackInInnodbFails) {
  const Status missing = Check({{"logdb1", "back"}, {"logdb1", "day"}, {"logdb1", "gone"}});
  EXPECT_EQ(missing.kind, Status::Kind::kFailed);
  EXPECT_EQ(missing.subject, "logdb1.day");
  EXPECT_NE(missing.message.find("logdb1.day, logdb1.gone"), std::string::npos) << missing.message;
  EXPECT_TRUE(log_.Contains("tables the backup took are not back in InnoDB: logdb1.day, "
                            "logdb1.gone"))
      << log_.Text();
}

TEST_F(RestoreCheckTest, ACopyTheServerCantOpenIsFoundByName) {
  ASSERT_TRUE(sql_.ExecScript({
      "create table logdb1.tobakmyisamlost (id int primary key) engine=myisam",
      "insert into logdb1.tobakmyisamlost values (1), (2)",
      "flush tables",
  })) << sql_.lastError();
  fs::remove(sandbox_.dataDir() + "/logdb1/tobakmyisamlost.MYI");
  ASSERT_TRUE(sql_.Exec("flush tables")) << sql_.lastError();

  const Status left = Check({{"logdb1", "back"}});
  EXPECT_EQ(left.kind, Status::Kind::kFailed);
  EXPECT_EQ(left.subject, "logdb1.tobakmyisamlost");
  EXPECT_TRUE(log_.Contains("tables are still under a copy's name after the restore: "
                            "logdb1.tobakmyisamlost"))
      << log_.Text();
}

TEST_F(RestoreCheckTest, ACopyWithADamagedDefinitionIsFound) {
  ASSERT_TRUE(sql_.ExecScript({
      "create table logdb1.totmpmyisamorphan (id int) engine=myisam",
      "flush tables",
  })) << sql_.lastError();
  ASSERT_TRUE(sandbox_.StopServer());
  // A definition the server can't read: it lists no table for it.
  fs::resize_file(sandbox_.dataDir() + "/logdb1/totmpmyisamorphan.frm", 3);
  ASSERT_TRUE(sandbox_.StartServer());

  const Status orphan = Check({{"logdb1", "back"}});
  EXPECT_EQ(orphan.kind, Status::Kind::kFailed);
  // Named by the catalogue where the server still lists it, else by its file.
  EXPECT_NE(orphan.subject.find("totmpmyisamorphan"), std::string::npos) << orphan.subject;
  EXPECT_TRUE(log_.Contains("totmpmyisamorphan")) << log_.Text();
}

TEST_F(RestoreCheckTest, OnlyTheSpareCopyOfATableBackedUpMayStayBesideIt) {
  ASSERT_TRUE(sql_.ExecScript({
      "create table logdb1.tobakmyisamback (id int primary key) engine=myisam",
      "create table logdb1.tobakmyisamstray (id int primary key) engine=myisam",
  })) << sql_.lastError();

  const Status stray = Check({{"logdb1", "back"}}, /*sparesStay=*/true);
  EXPECT_EQ(stray.kind, Status::Kind::kFailed);
  EXPECT_EQ(stray.subject, "logdb1.tobakmyisamstray");
  EXPECT_EQ(stray.message.find("tobakmyisamback"), std::string::npos) << stray.message;

  ASSERT_TRUE(sql_.Exec("drop table logdb1.tobakmyisamstray")) << sql_.lastError();
  EXPECT_TRUE(Check({{"logdb1", "back"}}, /*sparesStay=*/true).ok()) << log_.Text();
  // Once the spares are to be gone, the same copy fails the check.
  EXPECT_EQ(Check({{"logdb1", "back"}}).subject, "logdb1.tobakmyisamback");
}

}  // namespace
