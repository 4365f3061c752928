// The run summary's lines: sizes and the space given back, the counts, the
// phases, and on a failure the phase and what the next run repairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/run_summary.h"

namespace {

InnodbFileSizes Sizes(uint64_t shared, uint64_t redo) {
  InnodbFileSizes sizes;
  sizes.measured = true;
  sizes.sharedTablespace = shared;
  sizes.redoLogs = redo;
  return sizes;
}

TEST(RunSummary, SuccessTellsSizesCountsPhasesAndSlowestTable) {
  RunSummary summary;
  summary.SetFilesBefore(Sizes(1000, 300));
  summary.EnterPhase(RunPhase::kStart);
  summary.EnterPhase(RunPhase::kDatabases);
  summary.NoteDropped();
  summary.NoteDropped();
  summary.NoteMyisam();
  summary.NotePurgedDay();
  summary.EnterPhase(RunPhase::kBackup);
  summary.StartTable("db.t1");
  summary.EndTable();
  summary.NoteBackedUp();
  summary.EnterPhase(RunPhase::kRestore);
  summary.NoteRestored();
  const std::vector<std::string> lines = summary.Lines(true, Sizes(100, 200), 0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            "summary: ibdata 1000 bytes before, 100 after; redo logs 300 bytes before, 200 after; "
            "1000 bytes given back to the disk");
  EXPECT_EQ(lines[1],
            "summary: tables dropped 2, turned MyISAM for good 1, days purged 1, backed up 1, "
            "restored 1");
  EXPECT_EQ(lines[2].rfind("summary: phase times: start and checks ", 0), 0u) << lines[2];
  for (const char* phase : {", per-database work ", ", backup ", ", restore ", "; whole run "}) {
    EXPECT_NE(lines[2].find(phase), std::string::npos) << phase;
  }
  EXPECT_EQ(lines[3].rfind("summary: slowest table db.t1 (", 0), 0u) << lines[3];
}

TEST(RunSummary, FailureNamesThePhaseAndWhatTheNextRunRepairs) {
  struct Case {
    RunPhase phase;
    const char* name;
    const char* repair;
  };
  const Case cases[] = {
      {RunPhase::kStart, "start and checks", "starts over"},
      {RunPhase::kDatabases, "per-database work", "totmpmyisam"},
      {RunPhase::kBackup, "backup", "restored by the next run"},
      {RunPhase::kFileRemoval, "file removal", "InnoDB files set aside went back"},
      {RunPhase::kRestore, "restore", "restored by the next run"},
  };
  for (const Case& c : cases) {
    RunSummary summary;
    summary.EnterPhase(c.phase);
    const std::vector<std::string> lines = summary.Lines(false, InnodbFileSizes(), 3);
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[0], "summary: the sizes of InnoDB's files could not be measured");
    const std::string failed = std::string("summary: the run failed in phase ") + c.name + "; ";
    EXPECT_EQ(lines[3].rfind(failed, 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(c.repair), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "summary: the run journal keeps the row counts of 3 backup copies for "
                        "the next run");
  }
}

}  // namespace
