// What a run would do now, as the read-only look before a run finds it, and
// the text that shows it to an operator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PlannedTable {
  std::string schema;
  std::string name;
  // Size in the catalogue (backups only).
  uint64_t bytes = 0;
  // The attachment folders dropped with a day table (drops only).
  std::vector<std::string> folders;
};

struct CleaningPlan {
  // The database-information file declares no database: a run ends at once.
  bool noDatabase = false;
  // Another instance holds the single-instance marker.
  bool runUnderWay = false;
  std::vector<PlannedTable> dropped;
  std::vector<PlannedTable> myisam;
  // "schema day" of each day the disk guard would purge, estimated at
  // today's free space.
  std::vector<std::string> purgedDays;
  std::vector<PlannedTable> backedUp;
  // The server's own InnoDB tables carried through the rebuild as Aria
  // tables (MariaDB).
  std::vector<PlannedTable> carried;
  // The disk: the backup's need at its peak and the free space now.
  bool diskMeasured = false;
  uint64_t peakBytes = 0;
  uint64_t freeBytes = 0;
  // ibdata* now and, estimated, after the run.
  uint64_t sharedTablespaceNow = 0;
  uint64_t sharedTablespaceAfter = 0;
};

// The plan as lines for the console. Tables appear one a line, as
// "drop schema.table", "myisam schema.table", "purge schema day" and
// "backup schema.table bytes", so that scripts can read them too; the
// server's own tables carried as Aria as "carry schema.table", under a
// heading shown only when there is one.
std::string FormatPlan(const CleaningPlan& plan);
