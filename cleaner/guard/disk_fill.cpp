#include "cleaner/guard/disk_fill.h"

#include <climits>
#include <cmath>

int DiskUsePercent(long long freeKb, long long totalKb, long long addKb) {
  const double x = static_cast<double>(freeKb - addKb) / static_cast<double>(totalKb) * 100;
  // Truncated toward zero, then halves of a non-negative value go up.
  double rounded = std::trunc(x);
  if (x - rounded >= 0.5) rounded += 1;
  const double percent = 100 - rounded;
  return percent >= INT_MAX ? INT_MAX : static_cast<int>(percent);
}
