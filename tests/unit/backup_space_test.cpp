// The space the backup's copies take at their peak when several tables with
// files of their own are copied at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cleaner/checks/backup_space.h"

namespace {

struct InFlightCase {
  std::vector<uint64_t> sizes;
  unsigned inFlight;
  uint64_t bytes;
};

TEST(BackupSpaceTest, TablesInFlightCountTheirLargest) {
  const std::vector<InFlightCase> cases = {
      {{}, 1, 0},
      {{}, 4, 0},
      {{7}, 1, 7},
      {{3, 9, 5}, 1, 9},
      {{3, 9, 5}, 2, 14},
      {{3, 9, 5}, 3, 17},
      {{3, 9, 5}, 8, 17},
      // Equal sizes are each a table of their own.
      {{6, 6, 6, 1}, 2, 12},
      {{1ULL << 40, 2, 1ULL << 40, 5}, 2, 1ULL << 41},
  };
  for (const InFlightCase& c : cases) {
    EXPECT_EQ(LargestBytesInFlight(c.sizes, c.inFlight), c.bytes)
        << c.sizes.size() << " tables, " << c.inFlight << " at once";
  }
}

TEST(BackupSpaceTest, NeedAddsHalfOfTheCopiesAndTheSpare) {
  // Three tables of their own, 100 MiB, 300 MiB and 200 MiB, copied two at
  // once beside 50 MiB in the shared tablespace: 50 + 300 + 200 MiB of
  // copies, taken at one and a half times.
  const uint64_t mib = 1ULL << 20;
  const uint64_t inFlight = LargestBytesInFlight({100 * mib, 300 * mib, 200 * mib}, 2);
  EXPECT_EQ(BackupSpaceNeed(50 * mib, inFlight, 0), 825 * mib + kBackupSpareBytes);
  EXPECT_EQ(BackupSpaceNeed(0, 1, 0), 2 + kBackupSpareBytes);
  // The largest copies exist twice for a moment when they are rewritten.
  EXPECT_EQ(BackupSpaceNeed(50 * mib, inFlight, inFlight), 1325 * mib + kBackupSpareBytes);
}

}  // namespace
