// Measures the free and total space of the disk that holds a folder. The
// cleaner asks through this class so that tests can script the answers.
#pragma once

#include <cstdint>
#include <string>

class DiskMeter {
 public:
  virtual ~DiskMeter() = default;
  // Bytes available to the caller and total bytes; false with *error set.
  virtual bool Measure(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
                       unsigned* error);
  // The meter that asks the operating system.
  static DiskMeter* System();
};
