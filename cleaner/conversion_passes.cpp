// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

// The answer is kUnknown whatever the table, after one E line, so it states neither presence nor
// absence. The arguments have no names because the body reads none.
TableState CFerrowick::TableExists(const std::string&, const std::string&) {
  FW_LOG('E', "TableExists is not built yet");
  return TableState::kUnknown;
}

bool CFerrowick::RecoverLastTimeTables(const std::string&) {
  FW_LOG('E', "RecoverLastTimeTables is not built yet");
  return false;
}

// No statement is sent before the false comes back, so the server's tables stay as they were.
bool CFerrowick::CopyAndDropAllTables(const std::string&, const std::string&, const std::string&, bool) {
  FW_LOG('E', "CopyAndDropAllTables is not built yet");
  return false;
}

bool CFerrowick::ConvertTables(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&, bool, bool) {
  FW_LOG('E', "ConvertTables is not built yet");
  return false;
}

// No disk space is measured here either, so this false says nothing about how much is free.
bool CFerrowick::ConvertTableWithSpaceCheck(const std::string&, const std::string&, const std::string&, const std::string&, bool) {
  FW_LOG('E', "ConvertTableWithSpaceCheck is not built yet");
  return false;
}

// The tables are not looked at, so false does not mean that none qualified.
bool CFerrowick::ConvertTablesBeforeLogMid(const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "ConvertTablesBeforeLogMid is not built yet");
  return false;
}

bool CFerrowick::ConvertTablesWithoutDate(const std::string&, const std::string&) {
  FW_LOG('E', "ConvertTablesWithoutDate is not built yet");
  return false;
}
