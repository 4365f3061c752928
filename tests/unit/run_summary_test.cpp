// The run summary's lines: sizes and the space given back, the counts, the
// phases, and on a failure the phase and what the next run repairs.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cleaner/report/run_summary.h"

namespace {

using namespace std::chrono_literals;

// Replays the events of a cleaning run into a RunSummary and compares the lines it returns. Sizes
// makes a finished measurement of InnoDB's files, and HandClock supplies the time where durations
// are checked, so they come out exact and no test has to sleep. Events go in first, in the order a
// run raises them; Lines is called last, with the outcome, the sizes afterwards and the number of
// backup copies the journal still holds. The sizes, counts and phase times come first, and the
// lines on services, slowest table, failure and journal follow only when they apply.
InnodbFileSizes Sizes(uint64_t shared, uint64_t redo) {
  InnodbFileSizes sizes;
  sizes.measured = true;
  sizes.sharedTablespace = shared;
  sizes.redoLogs = redo;
  return sizes;
}

// A clock the test moves by hand.
struct HandClock {
  void Advance(std::chrono::milliseconds step) { now += step; }
  // The returned function holds a pointer to this clock, so the clock must outlive the summary
  // that reads it and must not be replaced by a copy. The tests declare it first for that reason.
  std::function<RunSummary::Clock::time_point()> Reader() {
    return [this] { return now; };
  }
  RunSummary::Clock::time_point now;
};

// One whole successful run. The space given back is both kinds of file together: 1000 + 300
// before, less 100 + 200 after, is 1000 bytes.
TEST(RunSummary, SuccessTellsSizesCountsPhaseTimesAndSlowestTable) {
  HandClock clock;
  RunSummary summary(clock.Reader());
  summary.SetFilesBefore(Sizes(1000, 300));
  clock.Advance(200ms);  // before the first phase: counts for the whole run only
  summary.EnterPhase(RunPhase::kStart);
  clock.Advance(300ms);
  summary.EnterPhase(RunPhase::kDatabases);
  summary.NoteDropped();
  summary.NoteDropped();
  summary.NoteMyisam();
  summary.NotePurgedDay();
  clock.Advance(41000ms);
  summary.EnterPhase(RunPhase::kBackup);
  summary.NoteServicesStopped();
  // db.t1 is timed by the clock between StartTable and EndTable, while db.t2 below hands in its
  // seconds ready-made. The backup phase lasts 95.12 + 10 = 105.12 s, told as 105.1.
  summary.StartTable("db.t1");
  clock.Advance(95120ms);
  summary.EndTable();
  summary.NoteBackedUp();
  summary.NoteTableTime("db.t2", 3.5);
  summary.NoteBackedUp();
  summary.NoteBackedUp();
  clock.Advance(10000ms);
  summary.EnterPhase(RunPhase::kStopMysql);
  clock.Advance(2100ms);
  summary.EnterPhase(RunPhase::kFileRemoval);
  // Too short for one decimal, yet the phase is still listed, as 0.0 s.
  clock.Advance(40ms);
  summary.EnterPhase(RunPhase::kRebuild);
  clock.Advance(6000ms);
  summary.EnterPhase(RunPhase::kRestore);
  summary.NoteRestored();
  summary.NoteRestored();
  clock.Advance(702500ms);
  summary.EnterPhase(RunPhase::kServices);
  clock.Advance(150ms);
  summary.NoteServicesStarted();
  clock.Advance(250ms);  // the phase under way counts until the summary is made

  // The whole run is 857.66 s, including the 0.2 s before the first phase. The services were down
  // from the start of the backup to 0.15 s into the last phase: 105.12 + 2.1 + 0.04 + 6 + 702.5 +
  // 0.15 = 815.91 s.
  const std::vector<std::string> lines = summary.Lines(true, Sizes(100, 200), 0);

  const std::vector<std::string> expected = {
      "summary: ibdata 1000 bytes before, 100 after; redo logs 300 bytes before, 200 after; "
      "1000 bytes given back to the disk",
      "summary: tables dropped 2, turned MyISAM for good 1, days purged 1, backed up 3, "
      "restored 2",
      "summary: phase times: start and checks 0.3 s, per-database work 41.0 s, backup 105.1 s, "
      "stop 2.1 s, file removal 0.0 s, rebuild 6.0 s, restore 702.5 s, services 0.4 s; "
      "whole run 857.7 s",
      "summary: the product's services were stopped for 815.9 s",
      "summary: slowest table db.t1 (95.12 s)",
  };
  EXPECT_EQ(lines, expected);
}

// Files that grew are not told as a negative gain.
TEST(RunSummary, FilesThatGrewAreToldAsMoreTaken) {
  RunSummary summary;
  summary.SetFilesBefore(Sizes(1000, 200));
  // 1800 bytes after against 1200 before makes 600 more. Only the first line is checked, so the
  // real clock does no harm here.
  const std::vector<std::string> lines = summary.Lines(false, Sizes(1500, 300), 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "summary: ibdata 1000 bytes before, 1500 after; redo logs 200 bytes "
                      "before, 300 after; 600 bytes more taken on the disk");
}

// The slowest table, whichever way it was timed.
TEST(RunSummary, SlowestOfSeveralTables) {
  HandClock clock;
  RunSummary summary(clock.Reader());
  summary.EnterPhase(RunPhase::kRestore);
  summary.StartTable("db.a");
  clock.Advance(1200ms);
  summary.EndTable();
  // A time handed in does not move the clock, so the phase below lasts 1.2 + 2.0 = 3.2 s although
  // this table alone took 7.5.
  summary.NoteTableTime("db.b", 7.5);
  summary.NoteTableTime("db.c", 0.75);
  summary.StartTable("db.d");
  clock.Advance(2000ms);
  summary.EndTable();

  const std::vector<std::string> lines = summary.Lines(true, InnodbFileSizes(), 0);

  // Sizes, counts, phase times and slowest table; without a stop of the services there is no line
  // for them. The assertion guards the indexes below.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "summary: phase times: restore 3.2 s; whole run 3.2 s");
  EXPECT_EQ(lines[3], "summary: slowest table db.b (7.50 s)");
}

// Services never stopped say nothing; services left stopped say so, counted
// until the summary is made.
TEST(RunSummary, TheTimeTheServicesWereStopped) {
  struct Case {
    const char* what;
    bool stopped;
    bool started;
    const char* line;  // the fourth line; none when null
  };
  const Case cases[] = {
      {"never stopped", false, false, nullptr},
      {"stopped and started", true, true, "summary: the product's services were stopped for 2.5 s"},
      {"left stopped", true, false,
       "summary: the product's services have been stopped for 3.0 s and are not started"},
  };
  for (const Case& c : cases) {
    HandClock clock;
    RunSummary summary(clock.Reader());
    summary.EnterPhase(RunPhase::kBackup);
    clock.Advance(1000ms);
    if (c.stopped) summary.NoteServicesStopped();
    clock.Advance(2500ms);
    if (c.started) summary.NoteServicesStarted();
    // A second note changes nothing.
    if (c.stopped) summary.NoteServicesStopped();
    // The repeated stop came at 3.5 s and the repeated start comes at 4.0 s. Only the first of
    // each may count: 1.0 to 3.5 s gives 2.5 s, and left stopped, 1.0 to 4.0 s gives 3.0 s.
    clock.Advance(500ms);
    if (c.started) summary.NoteServicesStarted();

    const std::vector<std::string> lines = summary.Lines(true, InnodbFileSizes(), 0);
    ASSERT_EQ(lines.size(), c.line == nullptr ? 3u : 4u) << c.what;
    if (c.line != nullptr) {
      EXPECT_EQ(lines[3], c.line) << c.what;
    }
  }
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
    // The three usual lines, then the failure and the journal's line, which the count of 3 passed
    // above brings in.
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[0], "summary: the sizes of InnoDB's files could not be measured");
    const std::string failed = std::string("summary: the run failed in phase ") + c.name + "; ";
    // rfind from position 0 matches only at the start of the line, so the phase name is checked
    // exactly, while the repair text may stand anywhere after it.
    EXPECT_EQ(lines[3].rfind(failed, 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find(c.repair), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "summary: the run journal keeps the row counts of 3 backup copies for "
                        "the next run");
  }
}

}  // namespace
