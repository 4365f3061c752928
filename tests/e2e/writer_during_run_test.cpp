// A writer the stop commands did not stop: it keeps inserting rows while the
// real program runs. Every row whose insert the server acknowledged must be
// there after the run, in the table or in a copy the run left beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace {

TEST(WriterDuringRunTest, EveryAcknowledgedRowSurvivesTheRun) {
  SandboxInstallation installation(FERROWICK_BINARY);
  ASSERT_TRUE(installation.StartServer());
  SandboxSql sql = installation.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create database logdb1",
      "create table logdb1.ALogMid_20100110 (auto_id int primary key) engine=innodb",
      "create table logdb1.MidTUA4H20100103 (auto_id int primary key) engine=innodb",
      "create table logdb1.sysconfig (auto_id int not null auto_increment primary key, "
      "v varchar(20)) engine=innodb",
      "insert into logdb1.sysconfig (v) select concat('seed', seq) from seq_1_to_20000",
  })) << sql.lastError();
  installation.WriteDbInfo({"logdb1"}, WindowsPath(installation.root()) + "\\attach\\");
  installation.RequestCleaning();

  std::atomic<bool> running{true};
  std::vector<int> acknowledged;
  // The writer comes back after each restart of MySQL, as the product would.
  std::thread writer([&] {
    auto own = std::make_unique<SandboxSql>(installation.root());
    for (int n = 1; running; ++n) {
      if (own->Exec("insert into logdb1.sysconfig (v) values ('w" + std::to_string(n) + "')")) {
        acknowledged.push_back(n);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        own = std::make_unique<SandboxSql>(installation.root());
      }
    }
  });
  const int exitCode = installation.Run();
  running = false;
  writer.join();

  ASSERT_TRUE(installation.StartServer());
  SandboxSql after = installation.Sql();
  std::set<std::string> present;
  for (const char* table : {"sysconfig", "tobakmyisamsysconfig"}) {
    for (RecordRow& row : after.Query(std::string("select v from logdb1.") + table +
                                    " where v like 'w%'")) {
      present.insert(row["v"]);
    }
  }
  ASSERT_FALSE(acknowledged.empty());
  std::vector<int> missing;
  for (int n : acknowledged) {
    if (present.count("w" + std::to_string(n)) == 0) missing.push_back(n);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " acknowledged rows are gone, the first w"
                               << missing.front() << "; exit " << exitCode << "\n"
                               << installation.LogText();
  // A run that did not complete says why in an E line.
  if (exitCode != 0) {
    int errors = 0;
    for (const LogLine& line : LastRunLines(installation)) errors += line.level == 'E';
    EXPECT_GT(errors, 0) << installation.LogText();
  }
}

}  // namespace
