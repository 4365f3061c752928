// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

int CFerrowick::DiskUsePercentAfter(const std::string&, long long) {
  FW_LOG('E', "DiskUsePercentAfter is not built yet");
  // Below 0, which no share of a disk in use can be, so it can't be mistaken for a measured
  // percent.
  return -1;
}

bool CFerrowick::WouldFillDisk(const std::string&, float) {
  FW_LOG('E', "WouldFillDisk is not built yet");
  return false;
}

// Fails without reading either argument or touching a folder, as does the log-table one below.
bool CFerrowick::DeleteDayAttachments(const std::string&, const std::string&) {
  FW_LOG('E', "DeleteDayAttachments is not built yet");
  return false;
}

bool CFerrowick::DeleteDayLogTableFolder(const std::string&, const std::string&) {
  FW_LOG('E', "DeleteDayLogTableFolder is not built yet");
  return false;
}

bool CFerrowick::EnsureSpaceToConvert(const std::string&, const std::string&) {
  FW_LOG('E', "EnsureSpaceToConvert is not built yet");
  return false;
}
