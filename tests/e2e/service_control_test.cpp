// Stopping and starting the services and MySQL against a sandbox
// installation of its own, through its stand-in net and taskkill.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/e2e/tools_on_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace {

std::string Backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A cleaner pointed at the sandbox's server and data folder, with or
// without a connection object.
class SandboxCleaner : public CFerrowick {
 public:
  SandboxCleaner(const SandboxInstallation& sandbox, bool withConnection) {
    if (withConnection) m_pMysql = new CMysqlBase(SandboxConnInfo(sandbox.root()));
    m_strMysqlDataPath = Backslashed(sandbox.dataDir()) + "\\";
  }
  CMysqlBase* connection() const { return m_pMysql; }
};

class ServiceControlTest : public ::testing::Test {
 protected:
  bool ServerAnswers() const {
    return SandboxSql(sandbox_.root()).Scalar("select 1 as one") == "1";
  }
  std::string RetryLine(int attemptsLeft) const {
    return "reconnect mysql failed, sleep(2seconds) and retry(" + std::to_string(attemptsLeft) +
           ")";
  }

  SandboxInstallation sandbox_{""};
  ToolsOnPath tools_{sandbox_.root()};
  LogCapture log_;
};

TEST_F(ServiceControlTest, EachOperationRunsItsCommandsInOrder) {
  ASSERT_TRUE(sandbox_.StartServer());
  SandboxCleaner cleaner(sandbox_, true);
  ASSERT_EQ(cleaner.connection()->connectDB(), 0);

  EXPECT_TRUE(cleaner.StopMysqlDepends());
  EXPECT_TRUE(cleaner.StopMysql());
  EXPECT_FALSE(cleaner.connection()->isConnected());
  EXPECT_FALSE(ServerAnswers());
  EXPECT_TRUE(cleaner.StartMysqlDataRebuild());
  EXPECT_TRUE(cleaner.connection()->isConnected());
  EXPECT_TRUE(ServerAnswers());
  EXPECT_TRUE(cleaner.StartMysqlDepends());

  const std::vector<std::string> stopDepends = {
      "net stop korvath cserver", "net stop korvath web server",
      "taskkill /im timer.exe /f /t", "net stop Process Manager"};
  const std::vector<std::string> startDepends = {
      "net start korvath web server", "net start korvath cserver", "net start brindlemar",
      "net start Process Manager"};
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    expected.insert(expected.end(), stopDepends.begin(), stopDepends.end());
  }
  expected.insert(expected.end(), 2, "net stop KorvathMySql");
  expected.insert(expected.end(), 2, "net start KorvathMySql");
  for (int round = 0; round < 2; ++round) {
    expected.insert(expected.end(), startDepends.begin(), startDepends.end());
  }
  EXPECT_EQ(sandbox_.JournalLines(), expected);
  EXPECT_EQ(log_.CountMessage(RetryLine(9)), 0);
}

TEST_F(ServiceControlTest, WithoutConnectionObjectOnlyTheStartCommandsRun) {
  SandboxCleaner cleaner(sandbox_, false);

  EXPECT_TRUE(cleaner.StartMysqlDataRebuild());

  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>(2, "net start KorvathMySql"));
  EXPECT_TRUE(ServerAnswers());
}

TEST_F(ServiceControlTest, ServerThatStaysDownFailsAfterTenAttempts) {
  std::ofstream(sandbox_.sandboxDir() + "/refuse-start").put('\n');
  SandboxCleaner cleaner(sandbox_, true);

  EXPECT_FALSE(cleaner.StartMysqlDataRebuild());

  EXPECT_FALSE(cleaner.connection()->isConnected());
  size_t previous = 0;
  for (int attemptsLeft = 9; attemptsLeft >= 0; --attemptsLeft) {
    EXPECT_EQ(log_.CountMessage(RetryLine(attemptsLeft)), 1) << attemptsLeft;
    size_t at = log_.Find(RetryLine(attemptsLeft));
    EXPECT_GT(at, previous) << attemptsLeft;
    previous = at;
  }
  EXPECT_EQ(sandbox_.JournalLines(),
            std::vector<std::string>(2, "net start KorvathMySql"));
}

}  // namespace
