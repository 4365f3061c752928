// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

// The server is not asked to drop anything: after the false the table is as it was before the
// call.
bool CFerrowick::DropTable(const std::string&, const std::string&) {
  FW_LOG('E', "DropTable is not built yet");
  return false;
}

bool CFerrowick::CreateTableLike(const std::string&, const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "CreateTableLike is not built yet");
  return false;
}

// No row is read or written before the false, so both tables keep what they held.
bool CFerrowick::InsertTableData(const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "InsertTableData is not built yet");
  return false;
}

bool CFerrowick::InsertTableDataByPart(const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "InsertTableDataByPart is not built yet");
  return false;
}

bool CFerrowick::RenameTable(const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "RenameTable is not built yet");
  return false;
}

// Neither half runs. CreateTableLike, InsertTableData and DropTable are not called from here, so a
// call logs one E line and not one for each step.
bool CFerrowick::CopyAndDropTable(const std::string&, const std::string&, const std::string&, const std::string&, bool) {
  FW_LOG('E', "CopyAndDropTable is not built yet");
  return false;
}

bool CFerrowick::ConvertTable(const std::string&, const std::string&, const std::string&, const std::string&, bool) {
  FW_LOG('E', "ConvertTable is not built yet");
  return false;
}
