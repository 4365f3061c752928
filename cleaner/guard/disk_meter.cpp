/*
 * Forwards the disk query to the platform layer; System shares one meter, constructed on its first
 * call.
 */
#include "cleaner/guard/disk_meter.h"

#include "platform/platform.h"

bool DiskMeter::Measure(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
                        unsigned* error) {
  return platform::DiskSpace(folder, freeBytes, totalBytes, error);
}

DiskMeter* DiskMeter::System() {
  static DiskMeter meter;
  return &meter;
}
