// Which of a database's oldest days the disk guard purges so that a day
// table's copy fits, decided before anything is deleted. Dropping a table
// frees disk space only when the table has files of its own: a table in
// InnoDB's shared tablespace gives nothing back, and purging its day would
// destroy the day's logs for nothing.
#pragma once

#include <string>
#include <vector>

// A day that could be purged and the KB its purge frees on disk.
struct PurgeCandidate {
  std::string day;
  long long freedKb = 0;
};

// What the guard knows before it purges: the table to copy, the disk, and
// the database's days, oldest first.
struct PurgeSnapshot {
  // Empty for a table that is no day table: no day is purged for it.
  std::string tableDay;
  long long tableKb = 0;
  long long freeKb = 0;
  long long totalKb = 0;
  // False when the disk could not be measured: the copy is not started.
  bool measured = true;
  std::vector<PurgeCandidate> days;
};

// The days to purge, oldest first, and whether the copy fits after them.
// When no purge makes room, no day at all.
struct PurgeChoice {
  std::vector<PurgeCandidate> days;
  bool fits = false;
};

// True when a copy of the table (kGrowthFactor times its size) leaves the
// disk less full than kFullDiskPercent.
bool CopyFits(long long freeKb, long long totalKb, long long tableKb);

// The one rule of the run and the plan. The table is turned MyISAM only
// when its copy fits on a measured disk, after the shortest run of the
// oldest days before its own whose purge makes it fit; no day is purged
// when the copy fits already or when purging all of them would not make it
// fit (then it does not fit). The table's own day is never purged: that
// would drop the table instead of converting it.
PurgeChoice ChoosePurges(const PurgeSnapshot& snapshot);
