// The plan's estimate of the disk guard's purges, played against a disk of
// fixed free space with real day tables and sparse table files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "tests/support/connected_cleaner.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kKb = 1024;

// The same free and total space at every measure.
class FixedMeter : public DiskMeter {
 public:
  FixedMeter(uint64_t totalKb, uint64_t freeKb) : m_totalKb(totalKb), m_freeKb(freeKb) {}
  bool Measure(const std::string&, uint64_t* freeBytes, uint64_t* totalBytes, unsigned*) override {
    *freeBytes = m_freeKb * kKb;
    *totalBytes = m_totalKb * kKb;
    return true;
  }

 private:
  uint64_t m_totalKb;
  uint64_t m_freeKb;
};

std::set<std::string> Names(const std::vector<PlannedTable>& tables) {
  std::set<std::string> names;
  for (const PlannedTable& table : tables) names.insert(table.schema + "." + table.name);
  return names;
}

class PlanEstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = ("pe_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .substr(0, 64);
    fs::create_directories(temp_.root() / "data" / db_);
    ASSERT_TRUE(sql_.ExecScript({"drop database if exists " + db_, "create database " + db_}))
        << sql_.lastError();
    // LogMid date 20100110: every A day below converts; B20100101 (of an old
    // layout, not before the update date 20100101) is only backed up.
    for (const char* table : {"ALogMid_20100110", "A20100101", "B20100101", "A20100102",
                              "A20100103"}) {
      ASSERT_TRUE(sql_.Exec("create table " + db_ + "." + table + " (auto_id int) engine=innodb"))
          << sql_.lastError();
    }
  }
  void TearDown() override { sql_.Exec("drop database if exists " + db_); }

  // A sparse table file: only its size is measured.
  void MakeTableFile(const std::string& table, uint64_t sizeKb) {
    const fs::path file = temp_.root() / "data" / db_ / (table + ".ibd");
    std::ofstream(file).close();
    fs::resize_file(file, sizeKb * kKb);
  }

  // By default 100 GB of which 16 GB free: a 10 GB table's copy (15 GB)
  // leaves 1 %. A disk without size is one that can't be measured.
  CleaningPlan Plan(uint64_t totalKb = 104857600, uint64_t freeKb = 16777216) {
    FixedMeter meter(totalKb, freeKb);
    CleanerSetup setup = ConnectedSetup(SandboxConnInfo(SharedSandboxRoot()), temp_.root().string());
    setup.databases = {db_};
    setup.diskMeter = &meter;
    CFerrowick cleaner(setup);
    CleaningPlan plan;
    // The shared server's other schemas and this data folder make the
    // checks refuse; the tables of this schema are what is looked at here.
    cleaner.PlanCleaning(&plan);
    return plan;
  }

  TempFolder temp_;
  std::string db_;
  SandboxSql sql_{SharedSandboxRoot()};
  LogCapture log_;
};

TEST_F(PlanEstimateTest, APurgedDayThatFreesRoomLetsTheLargeTableConvert) {
  MakeTableFile("A20100101", 6291456);
  MakeTableFile("A20100103", 10485760);
  const CleaningPlan plan = Plan();
  EXPECT_EQ(plan.purgedDays, std::vector<std::string>{db_ + " 20100101"});
  // A20100101 turned MyISAM first, then went with its day.
  EXPECT_EQ(Names(plan.myisam), (std::set<std::string>{db_ + ".A20100102", db_ + ".A20100103"}));
  const std::set<std::string> backedUp = Names(plan.backedUp);
  EXPECT_EQ(backedUp.count(db_ + ".ALogMid_20100110"), 1u);
  for (const char* gone : {".A20100101", ".B20100101", ".A20100103"}) {
    EXPECT_EQ(backedUp.count(db_ + gone), 0u) << gone;
  }
}

TEST_F(PlanEstimateTest, DaysInTheSharedTablespaceAreNotPurgedAndTheTableIsBackedUp) {
  // The older days' tables have no files of their own: purging them frees nothing.
  MakeTableFile("A20100103", 10485760);
  const CleaningPlan plan = Plan();
  EXPECT_TRUE(plan.purgedDays.empty());
  EXPECT_EQ(Names(plan.myisam), (std::set<std::string>{db_ + ".A20100101", db_ + ".A20100102"}));
  EXPECT_EQ(Names(plan.backedUp).count(db_ + ".A20100103"), 1u);
}

TEST_F(PlanEstimateTest, TheOldestDaysArePurgedTogetherWhenOneIsNotEnough) {
  // The copy needs 524288 KB more than is free: one day gives 300000.
  MakeTableFile("A20100101", 300000);
  MakeTableFile("A20100102", 300000);
  MakeTableFile("A20100103", 10485760);
  const CleaningPlan plan = Plan();
  EXPECT_EQ(plan.purgedDays, (std::vector<std::string>{db_ + " 20100101", db_ + " 20100102"}));
  EXPECT_EQ(Names(plan.myisam), std::set<std::string>{db_ + ".A20100103"});
}

TEST_F(PlanEstimateTest, RoomOnTheDiskPurgesNothing) {
  MakeTableFile("A20100103", 1024);
  const CleaningPlan plan = Plan();
  EXPECT_TRUE(plan.purgedDays.empty());
  EXPECT_EQ(Names(plan.myisam), (std::set<std::string>{db_ + ".A20100101", db_ + ".A20100102",
                                                       db_ + ".A20100103"}));
  EXPECT_EQ(Names(plan.backedUp).count(db_ + ".B20100101"), 1u);
}

// The run does not start a copy on a disk it can't measure: neither does the plan.
TEST_F(PlanEstimateTest, ADiskThatCannotBeMeasuredTurnsNoDayTableMyisam) {
  MakeTableFile("A20100103", 1024);
  const CleaningPlan plan = Plan(/*totalKb=*/0, /*freeKb=*/0);
  EXPECT_TRUE(plan.purgedDays.empty());
  EXPECT_TRUE(plan.myisam.empty());
  const std::set<std::string> backedUp = Names(plan.backedUp);
  for (const char* day : {".A20100101", ".A20100102", ".A20100103"}) {
    EXPECT_EQ(backedUp.count(db_ + day), 1u) << day;
  }
}

}  // namespace
