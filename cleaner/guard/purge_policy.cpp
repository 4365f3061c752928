/*
 * Works purely on the numbers in the snapshot: each candidate day's freed space is added to a
 * running free total, and CopyFits is asked again after each addition.
 */
#include "cleaner/guard/purge_policy.h"

#include "cleaner/guard/disk_fill.h"

bool CopyFits(long long freeKb, long long totalKb, long long tableKb) {
  const long long addKb = static_cast<long long>(tableKb * kGrowthFactor);
  return DiskUsePercent(freeKb, totalKb, addKb) < kFullDiskPercent;
}

PurgeChoice ChoosePurges(const PurgeSnapshot& snapshot) {
  PurgeChoice choice;
  if (!snapshot.measured || snapshot.totalKb <= 0) return choice;
  if (CopyFits(snapshot.freeKb, snapshot.totalKb, snapshot.tableKb)) {
    choice.fits = true;
    return choice;
  }
  long long freeKb = snapshot.freeKb;
  for (const PurgeCandidate& day : snapshot.days) {
    // Days compare as text, so an empty tableDay ends the loop at once: no string sorts before it.
    if (day.day >= snapshot.tableDay) break;
    choice.days.push_back(day);
    if (day.freedKb > 0) freeKb += day.freedKb;
    if (CopyFits(freeKb, snapshot.totalKb, snapshot.tableKb)) {
      choice.fits = true;
      return choice;
    }
  }
  choice.days.clear();
  return choice;
}
