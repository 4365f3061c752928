// What one cleaning achieved, gathered while it runs and told at its end:
// InnoDB's file sizes before and after, the tables dropped, turned MyISAM,
// backed up and restored, the days purged, the time of each phase and of the
// whole run, how long the product's services were stopped, the slowest table; for a failed run the phase that failed and
// what the next run repairs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/innodb_files/innodb_file_sizes.h"

// The phases of a run, in their order.
enum class RunPhase {
  kNone,
  kStart,
  kDatabases,
  kBackup,
  kStopMysql,
  kFileRemoval,
  kRebuild,
  kRestore,
  kServices,
};

// The phase as an operator reads it ("backup", "file removal").
const char* PhaseName(RunPhase phase);

class RunSummary {
 public:
  using Clock = std::chrono::steady_clock;

  // The whole run is timed from here. Every time is read from now (tests
  // hand in a clock of their own).
  explicit RunSummary(std::function<Clock::time_point()> now = Clock::now)
      : m_now(std::move(now)), m_runStart(m_now()) {}

  // Ends the phase under way, if any, and begins this one.
  void EnterPhase(RunPhase phase);
  RunPhase CurrentPhase() const { return m_phase; }

  void NoteDropped() { ++m_nDropped; }
  void NoteMyisam() { ++m_nMyisam; }
  void NotePurgedDay() { ++m_nPurgedDays; }
  void NoteBackedUp() { ++m_nBackedUp; }
  void NoteRestored() { ++m_nRestored; }
  // Times one table's copy, for the slowest table.
  void StartTable(const std::string& name);
  void EndTable();
  // The same for a table timed by its caller.
  void NoteTableTime(const std::string& name, double seconds);
  void SetFilesBefore(const InnodbFileSizes& sizes) { m_filesBefore = sizes; }
  // The product's services stopped, and started again: the time between is
  // what the operator pays for the cleaning, no logs being taken in.
  void NoteServicesStopped();
  void NoteServicesStarted();

  // The summary's lines. journalCopies: the backup copies the run journal
  // still counts (they are what a failed run leaves to the next).
  std::vector<std::string> Lines(bool succeeded, const InnodbFileSizes& filesAfter,
                                 size_t journalCopies) const;

 private:
  static double Seconds(Clock::time_point from, Clock::time_point to);

  std::function<Clock::time_point()> m_now;
  Clock::time_point m_runStart;
  RunPhase m_phase = RunPhase::kNone;
  Clock::time_point m_phaseStart;
  // Each phase ended, with its time in seconds.
  std::vector<std::pair<RunPhase, double>> m_phaseTimes;
  unsigned m_nDropped = 0;
  unsigned m_nMyisam = 0;
  unsigned m_nPurgedDays = 0;
  unsigned m_nBackedUp = 0;
  unsigned m_nRestored = 0;
  std::string m_strTable;
  Clock::time_point m_tableStart;
  std::string m_strSlowestTable;
  double m_slowestSeconds = -1;
  InnodbFileSizes m_filesBefore;
  bool m_bServicesStopped = false;
  bool m_bServicesStarted = false;
  Clock::time_point m_servicesStop;
  Clock::time_point m_servicesStart;
};
