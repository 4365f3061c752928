// The disk guard's purge policy over snapshots: which oldest days it
// purges, and whether the table's copy then fits.
#include "cleaner/guard/purge_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A disk of 100 GB: a 10 GB table's copy (15 GB) fits once 17301504 KB are
// free (98 % in use) and not with 17301503 KB (99 %).
constexpr long long kTotalKb = 104857600;
constexpr long long kTableKb = 10485760;
// The copy's 15 GB are 15728640 KB, which leaves 1572864 KB of this, exactly 1.5 % of the disk.
// One KB less tips the percentage in use from 98 to 99.
constexpr long long kRoomKb = 17301504;

// Keeps the order of the choice, so comparing the result also checks that the oldest day comes
// first.
std::vector<std::string> Days(const PurgeChoice& choice) {
  std::vector<std::string> days;
  for (const PurgeCandidate& day : choice.days) days.push_back(day.day);
  return days;
}

TEST(PurgePolicyTest, CopyFitsBelowTheFullPercent) {
  EXPECT_TRUE(CopyFits(kRoomKb, kTotalKb, kTableKb));
  EXPECT_FALSE(CopyFits(kRoomKb - 1, kTotalKb, kTableKb));
  EXPECT_TRUE(CopyFits(kTotalKb, kTotalKb, 0));
}

TEST(PurgePolicyTest, PurgesTheShortestRunOfOldestDaysThatMakesRoom) {
  struct Case {
    const char* what;
    long long freeKb;
    std::vector<PurgeCandidate> days;
    std::vector<std::string> purged;
    bool fits;
  };
  // Free space is 1000 KB short, so the sizes of the purged days must add up to at least 1000: 400
  // + 600 just makes room, 300 + 699 misses by one and then nothing is purged at all. A day of
  // size 0 frees nothing itself but is purged when a later day makes the room.
  const long long shortKb = kRoomKb - 1000;
  const Case cases[] = {
      {"room already", kRoomKb, {{"20100101", 5000}}, {}, true},
      {"the oldest day is enough", shortKb, {{"20100101", 1000}, {"20100102", 5000}},
       {"20100101"}, true},
      {"two days together", shortKb, {{"20100101", 400}, {"20100102", 600}, {"20100103", 5000}},
       {"20100101", "20100102"}, true},
      {"an older day in the shared tablespace goes first, in order", shortKb,
       {{"20100101", 0}, {"20100102", 1000}}, {"20100101", "20100102"}, true},
      {"every day in the shared tablespace", shortKb,
       {{"20100101", 0}, {"20100102", 0}, {"20100103", 0}}, {}, false},
      {"own files that can't make room even all together", shortKb,
       {{"20100101", 300}, {"20100102", 699}}, {}, false},
      {"no day before the table's", shortKb, {}, {}, false},
      {"the table's own day and later ones are never purged", shortKb,
       {{"20100101", 10}, {"20100103", 5000}, {"20100104", 5000}}, {}, false},
  };
  for (const Case& c : cases) {
    PurgeSnapshot snapshot;
    // Only days before this one may go. In the last case that leaves the 10 KB of 20100101, and
    // the 5000 KB of the other days don't count.
    snapshot.tableDay = "20100103";
    snapshot.tableKb = kTableKb;
    snapshot.freeKb = c.freeKb;
    snapshot.totalKb = kTotalKb;
    snapshot.days = c.days;
    const PurgeChoice choice = ChoosePurges(snapshot);
    EXPECT_EQ(Days(choice), c.purged) << c.what;
    EXPECT_EQ(choice.fits, c.fits) << c.what;
  }
}

TEST(PurgePolicyTest, ADiskWithoutSizePurgesNothing) {
  PurgeSnapshot snapshot;
  snapshot.tableDay = "20100103";
  snapshot.tableKb = kTableKb;
  // The free and total sizes are left unset. Even a day as large as the whole test disk must not
  // be purged then.
  snapshot.days = {{"20100101", kTotalKb}};
  const PurgeChoice choice = ChoosePurges(snapshot);
  EXPECT_TRUE(choice.days.empty());
  EXPECT_FALSE(choice.fits);
}

}  // namespace
