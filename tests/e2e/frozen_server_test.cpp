// A server that stops answering in the middle of a run (frozen with SIGSTOP,
// as a backup tool or a hung host would leave it), on a sandbox of its own:
// the statement waiting on it is given up with an E line naming the limit
// that ran out, the failure path's own waits on the frozen server end by
// their bounds too, and once the server answers again the run's repair and
// the next run give every row back.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_process.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace {

// The server process of the sandbox, frozen until resumed or destroyed.
class FrozenServer {
 public:
  explicit FrozenServer(const SandboxInstallation& installation)
      : m_pid(std::stoi("0" + ReadWholeFile(installation.sandboxDir() + "/mysqld.pid"))) {}
  ~FrozenServer() { Resume(); }
  bool Freeze() {
    m_bFrozen = m_pid > 0 && kill(m_pid, SIGSTOP) == 0;
    return m_bFrozen;
  }
  void Resume() {
    if (m_bFrozen) kill(m_pid, SIGCONT);
    m_bFrozen = false;
  }

 private:
  pid_t m_pid;
  bool m_bFrozen = false;
};

int CountJournalLines(const SandboxInstallation& installation, const std::string& line) {
  int count = 0;
  for (const std::string& journaled : installation.JournalLines()) count += journaled == line;
  return count;
}

bool HasErrorWith(const std::vector<LogLine>& lines, const std::string& text) {
  for (const LogLine& line : lines) {
    if (line.level == 'E' && line.message.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(FrozenServerTest, RunEndsWithinTheLimitAndTheNextRunGivesEveryRowBack) {
  SandboxInstallation installation(FERROWICK_BINARY);
  ASSERT_TRUE(installation.StartServer());
  SandboxSql sql = installation.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create database logdb1",
      "create table logdb1.ALogMid_20100110 (auto_id int primary key) engine=innodb",
      "create table logdb1.MidTUA4H20100103 (auto_id int primary key) engine=innodb",
      "create table logdb1.sysconfig (auto_id int not null auto_increment primary key, "
      "v varchar(20)) engine=innodb",
      "insert into logdb1.sysconfig (v) select concat('row', seq) from seq_1_to_20000",
      "create table logdb1.UserName (auto_id int primary key, name varchar(20)) engine=innodb",
      "insert into logdb1.UserName select seq, concat('user', seq) from seq_1_to_300",
  })) << sql.lastError();
  // sysconfig goes through the backup and the restore; UserName, a table
  // the product keeps in MyISAM, is turned for good before the backup.
  const std::vector<std::string> moved = {"sysconfig", "UserName"};
  std::map<std::string, std::string> hashes;
  for (const std::string& table : moved) hashes[table] = sql.DataHash("logdb1", table);
  installation.WriteDbInfo({"logdb1"}, WindowsPath(installation.root()) + "\\attach\\");
  {
    const std::string settings = installation.root() + "/ferrowick.ini";
    std::ofstream(settings) << "[cleaning]\r\nserver_answer_seconds=3\r\nlock_wait_seconds=3\r\n";
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
  }
  installation.RequestCleaning();
  // The run waits once the product's services are stopped, right before
  // its backup: the server is frozen there.
  const std::string held = "net stop Process Manager";
  std::ofstream(installation.sandboxDir() + "/hold") << "2 stop Process Manager\n";

  FrozenServer server(installation);
  const pid_t run = installation.Start();
  for (int look = 0; look < 1200 && CountJournalLines(installation, held) < 2; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(CountJournalLines(installation, held), 2) << installation.LogText();
  ASSERT_TRUE(server.Freeze());
  std::remove((installation.sandboxDir() + "/hold").c_str());
  // Generous bounds: each stands for "ended by itself", not for a speed.
  const bool statementGivenUp =
      WaitForText(installation, "(server_answer_seconds=3): the statement was given up", 120000);
  const bool repairWaitEnded =
      WaitForText(installation, "reconnect mysql failed, sleep(2seconds) and retry(9)", 240000);
  server.Resume();
  const int frozenCode = WaitAtMost(run, std::chrono::seconds(400));

  EXPECT_TRUE(statementGivenUp) << installation.LogText();
  EXPECT_TRUE(repairWaitEnded) << installation.LogText();
  ASSERT_NE(frozenCode, -1) << "the run still waited\n" << installation.LogText();
  EXPECT_EQ(frozenCode, 1) << installation.LogText();
  EXPECT_TRUE(HasErrorWith(LastRunLines(installation), "(server_answer_seconds=3)"))
      << installation.LogText();

  // The server answers again; the next run puts everything back and cleans.
  installation.RequestCleaning();
  const int nextCode = WaitAtMost(installation.Start(), std::chrono::seconds(400));
  EXPECT_EQ(nextCode, 0) << installation.LogText();
  ASSERT_TRUE(installation.StartServer());
  SandboxSql after = installation.Sql();
  for (const std::string& table : moved) {
    EXPECT_EQ(after.DataHash("logdb1", table), hashes[table]) << table;
  }
  EXPECT_EQ(after.Engine("logdb1", "sysconfig"), "innodb");
  for (const std::string& table : after.Tables("logdb1")) {
    EXPECT_EQ(table.find("tobakmyisam"), std::string::npos) << table;
    EXPECT_EQ(table.find("totmpmyisam"), std::string::npos) << table;
  }
}

}  // namespace
