// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

bool CFerrowick::DropFixedTables(const std::string&, const std::vector<std::string>&) {
  FW_LOG('E', "DropFixedTables is not built yet");
  return false;
}

bool CFerrowick::DropListedTables(const std::string&, const std::string&) {
  FW_LOG('E', "DropListedTables is not built yet");
  return false;
}

bool CFerrowick::DropTablesNoUse(const std::string&) {
  FW_LOG('E', "DropTablesNoUse is not built yet");
  return false;
}

bool CFerrowick::DropTablesBefore3_2(const std::string&, const std::string&) {
  FW_LOG('E', "DropTablesBefore3_2 is not built yet");
  return false;
}
