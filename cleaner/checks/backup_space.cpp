#include "cleaner/checks/backup_space.h"

#include <algorithm>
#include <cstddef>
#include <functional>

uint64_t LargestBytesInFlight(std::vector<uint64_t> sizes, unsigned inFlight) {
  const size_t counted = std::min<size_t>(sizes.size(), inFlight);
  std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(counted),
                    sizes.end(), std::greater<uint64_t>());
  uint64_t bytes = 0;
  for (size_t i = 0; i < counted; ++i) bytes += sizes[i];
  return bytes;
}
