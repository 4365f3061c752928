// Stopping and starting the services and MySQL against a sandbox
// installation of its own, through its stand-in net and taskkill.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/e2e/tools_on_path.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

// A cleaner pointed at the sandbox's server and data folder.
CleanerSetup SandboxSetup(const SandboxInstallation& sandbox) {
  CleanerSetup setup = ConnectedSetup(SandboxConnInfo(sandbox.root()));
  setup.dataPath = WindowsPath(sandbox.dataDir()) + "\\";
  return setup;
}

class ServiceControlTest : public ::testing::Test {
 protected:
  bool ServerAnswers() const {
    return SandboxSql(sandbox_.root()).Scalar("select 1 as one") == "1";
  }
  std::string RetryLine(int attemptsLeft) const {
    return "reconnect mysql failed, sleep(2seconds) and retry(" + std::to_string(attemptsLeft) +
           ")";
  }

  static void AppendTwice(const std::vector<std::string>& commands,
                          std::vector<std::string>* journal) {
    for (int round = 0; round < 2; ++round) {
      journal->insert(journal->end(), commands.begin(), commands.end());
    }
  }

  SandboxInstallation sandbox_{""};
  ToolsOnPath tools_{sandbox_.root()};
  LogCapture log_;
};

// Each operation adds its own commands to the journal, each list twice;
// only the MySQL ones take the server down and bring it back.
TEST_F(ServiceControlTest, EachOperationRunsItsCommandsInOrder) {
  ASSERT_TRUE(sandbox_.StartServer());
  CFerrowick cleaner(SandboxSetup(sandbox_));
  ASSERT_EQ(cleaner.Connection()->connectDB(), 0);
  const std::vector<std::string> stopDepends = {
      "net stop korvath cserver", "net stop korvath web server",
      "taskkill /im timer.exe /f /t", "net stop Process Manager"};
  const std::vector<std::string> startDepends = {
      "net start korvath web server", "net start korvath cserver", "net start brindlemar",
      "net start Process Manager"};
  std::vector<std::string> journal;

  cleaner.PartsForTests().services.StopMysqlDepends();
  AppendTwice(stopDepends, &journal);
  EXPECT_EQ(sandbox_.JournalLines(), journal);
  EXPECT_TRUE(ServerAnswers());

  cleaner.PartsForTests().services.StopMysql();
  AppendTwice({"net stop KorvathMySql"}, &journal);
  EXPECT_EQ(sandbox_.JournalLines(), journal);
  EXPECT_FALSE(cleaner.Connection()->isConnected());
  EXPECT_FALSE(ServerAnswers());

  EXPECT_TRUE(cleaner.PartsForTests().services.StartMysqlDataRebuild().ok());
  AppendTwice({"net start KorvathMySql"}, &journal);
  EXPECT_EQ(sandbox_.JournalLines(), journal);
  EXPECT_EQ(cleaner.Connection()->execute("select 1"), 0) << cleaner.Connection()->getLastError();
  EXPECT_TRUE(ServerAnswers());
  EXPECT_EQ(log_.CountMessage(RetryLine(9)), 0);

  cleaner.StartMysqlDepends();
  AppendTwice(startDepends, &journal);
  EXPECT_EQ(sandbox_.JournalLines(), journal);
  EXPECT_TRUE(ServerAnswers());
}

TEST_F(ServiceControlTest, WithoutConnectionObjectOnlyTheStartCommandsRun) {
  // As after an Initialize that failed before it made the connection.
  CFerrowick cleaner;
  ASSERT_FALSE(ServerAnswers());

  cleaner.PartsForTests().services.StartMysqlDataRebuild();

  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>(2, "net start KorvathMySql"));
  EXPECT_TRUE(ServerAnswers());
}

TEST_F(ServiceControlTest, ServerThatStaysDownFailsAfterTenAttempts) {
  std::ofstream(sandbox_.sandboxDir() + "/refuse-start").put('\n');
  CFerrowick cleaner(SandboxSetup(sandbox_));

  EXPECT_FALSE(cleaner.PartsForTests().services.StartMysqlDataRebuild().ok());

  EXPECT_FALSE(cleaner.Connection()->isConnected());
  size_t previous = 0;
  for (int attemptsLeft = 9; attemptsLeft >= 0; --attemptsLeft) {
    EXPECT_EQ(log_.CountMessage(RetryLine(attemptsLeft)), 1) << attemptsLeft;
    size_t at = log_.Find(RetryLine(attemptsLeft));
    EXPECT_GT(at, previous) << attemptsLeft;
    previous = at;
  }
  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>(2, "net start KorvathMySql"));
  // The looks between the marks say nothing: a failing server logs ten
  // refusals and ten retry lines, no more.
  std::istringstream lines(log_.Text());
  int refusals = 0;
  int errorLines = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t bar = line.find("| ");
    if (bar == std::string::npos) continue;
    if (line.substr(0, bar).find(" E ") != std::string::npos) ++errorLines;
    if (line.compare(bar + 2, 22, "connect failed, error:") == 0) ++refusals;
  }
  EXPECT_EQ(refusals, 10) << log_.Text();
  EXPECT_EQ(errorLines, 20) << log_.Text();
}

// The server answers, but the folder the cleaner watches never gets an
// ibdata1: the wait is bounded and says so.
TEST_F(ServiceControlTest, RebuildWithoutANewIbdata1FailsAfterTwentySeconds) {
  TempFolder watched;
  CleanerSetup setup = SandboxSetup(sandbox_);
  setup.dataPath = WindowsPath(watched.Path(""));
  CFerrowick cleaner(setup);

  EXPECT_FALSE(cleaner.PartsForTests().innodbFiles.WaitMysqlDataRebuild().ok());

  EXPECT_TRUE(ServerAnswers());
  EXPECT_EQ(log_.CountMessage("no new " + setup.dataPath + "ibdata1 after 20 seconds"), 1)
      << log_.Text();
  EXPECT_EQ(log_.CountMessage(RetryLine(9)), 0);
}

}  // namespace
