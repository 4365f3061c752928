// The sizes of InnoDB's shared tablespace and redo logs in a data folder:
// what a cleaning gives back to the disk.
#pragma once

#include <cstdint>
#include <string>

struct InnodbFileSizes {
  bool measured = false;
  // Every "ibdata*" file, and every "ib_logfile*" file.
  uint64_t sharedTablespace = 0;
  uint64_t redoLogs = 0;
};

// The sizes in dataPath (a folder ending in a backslash); not measured when
// the folder cannot be listed.
InnodbFileSizes MeasureInnodbFiles(const std::string& dataPath);
