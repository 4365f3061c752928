// Deleting InnoDB's files from a real sandbox data folder, the server's
// rebuild of them, and a real mysqladmin shutdown with a private option file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "common/db_file_removal.h"
#include "tests/e2e/tools_on_path.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

// A cleaner pointed at the sandbox's server and data folder.
CleanerSetup SandboxSetup(const SandboxInstallation& sandbox) {
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox.root()));
  setup.dataPath = WindowsPath(sandbox.dataDir()) + "\\";
  return setup;
}

class DataFileRemovalTest : public ::testing::Test {
 protected:
  std::string Data(const std::string& relative) const {
    return sandbox_.dataDir() + "/" + relative;
  }
  void Touch(const std::string& relative) const {
    fs::create_directories(fs::path(Data(relative)).parent_path());
    std::ofstream(Data(relative)).put('x');
  }

  // A file of the data folder as the program names it.
  std::string DataPath(const std::string& relative) const {
    return WindowsPath(sandbox_.dataDir() + "/" + relative);
  }

  SandboxInstallation sandbox_{""};
  ToolsOnPath tools_{sandbox_.root()};
  LogCapture log_;
};

TEST_F(DataFileRemovalTest, CleanedDataFolderIsRebuiltOnRestart) {
  ASSERT_TRUE(sandbox_.StartServer());
  ASSERT_TRUE(sandbox_.Sql().ExecScript(
      {"create database keep", "create table keep.m (id int primary key) engine=MyISAM",
       "insert into keep.m values (1), (2), (3)"}));
  CFerrowick cleaner(SandboxSetup(sandbox_));
  ASSERT_TRUE(cleaner.StopMysql());
  // A second redo log and the files of a table that escaped the conversion.
  Touch("ib_logfile1");
  Touch("leftover/t1.IBD");
  Touch("leftover/t1.frm");
  Touch("leftover/deeper/t9.ibd");

  EXPECT_TRUE(cleaner.CleanMysqlData());

  for (const char* gone : {"ibdata1", "ib_logfile0", "ib_logfile1", "leftover/t1.IBD",
                           "leftover/t1.frm"}) {
    EXPECT_FALSE(fs::exists(Data(gone))) << gone;
  }
  EXPECT_TRUE(fs::exists(Data("leftover/deeper/t9.ibd")));
  const size_t dataLine = log_.Find("| DELETE:" + DataPath("ibdata1") + " ret=0\n");
  ASSERT_NE(dataLine, std::string::npos) << log_.Text();
  for (const char* logFile : {"ib_logfile0", "ib_logfile1"}) {
    size_t at = log_.Find("| DELETE:" + DataPath(logFile) + " ret=0\n");
    EXPECT_NE(at, std::string::npos) << logFile;
    EXPECT_LT(at, dataLine) << logFile;
  }
  EXPECT_EQ(log_.CountMessage("Why has so table's haven't convert!"), 1);
  EXPECT_EQ(log_.CountMessage("RM innodb table files(1) success!"), 1);
  EXPECT_FALSE(log_.Contains("failed"));

  EXPECT_TRUE(cleaner.WaitMysqlDataRebuild());
  EXPECT_TRUE(fs::exists(Data("ibdata1")));
  EXPECT_EQ(sandbox_.Sql().RowCount("keep", "m"), 3);
  EXPECT_EQ(sandbox_.JournalLines(),
            (std::vector<std::string>{"net stop KorvathMySql", "net stop KorvathMySql",
                                      "net stop KorvathMySql", "net stop KorvathMySql",
                                      "net stop KorvathMySql", "net start KorvathMySql",
                                      "net start KorvathMySql"}));
}

TEST_F(DataFileRemovalTest, DataFolderWithoutTableFilesGivesNoWarning) {
  CFerrowick cleaner(SandboxSetup(sandbox_));

  EXPECT_TRUE(cleaner.CleanMysqlData());

  EXPECT_FALSE(fs::exists(Data("ibdata1")));
  EXPECT_FALSE(fs::exists(Data("ib_logfile0")));
  EXPECT_EQ(log_.CountMessage("No path of tables need to remove!"), 1);
  EXPECT_EQ(log_.CountMessage("Why has so table's haven't convert!"), 0);
  EXPECT_EQ(sandbox_.JournalLines(), std::vector<std::string>{"net stop KorvathMySql"});
}

// The real mysqladmin reads the account from the option file (a password
// with comment signs, quotes, a blank and a backslash before an "n") and the
// server stops. A file of the proc file system stands for the locked file.
TEST_F(DataFileRemovalTest, LockedFileMakesMysqladminShutTheServerDown) {
  ASSERT_TRUE(sandbox_.StartServer());
  ASSERT_TRUE(sandbox_.Sql().ExecScript(
      {"create user 'fw admin'@'127.0.0.1' identified by 'p#w;\"q\\\\n x''y'",
       "grant shutdown on *.* to 'fw admin'@'127.0.0.1'"}));
  const std::string password = "p#w;\"q\\n x'y";
  const MysqladminAccount account{"fw admin", password, sandbox_.root() + "/"};
  const std::string mysqladmin = sandbox_.root() + "/MYSQL/MySQL Server 5.0/bin/mysqladmin.exe";
  const std::string optionFile = sandbox_.root() + "/ferrowick-mysqladmin.cnf";
  // The statements above are echoed to the log with the password in them.
  const size_t setupEnd = log_.Text().size();

  EXPECT_TRUE(RemoveDbFiles({"/proc/self/status"}, mysqladmin, account));

  EXPECT_EQ(sandbox_.Sql().Scalar("select 1 as one"), "");
  EXPECT_FALSE(fs::exists(optionFile));
  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>{"mysqladmin --defaults-extra-file=" + optionFile +
                                     " shutdown"});
  EXPECT_EQ(log_.CountMessage("delete /proc/self/status failed!"), 1);
  EXPECT_EQ(log_.CountMessage("delete /proc/self/status failed again!"), 1);
  EXPECT_EQ(log_.Text().find("p#w", setupEnd), std::string::npos) << log_.Text();
}

}  // namespace
