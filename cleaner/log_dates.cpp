// Scaffolding: these phases are not built yet; each says so and fails.
#include "cleaner/ferrowick.h"
#include "logging/log.h"

std::list<std::string> CFerrowick::QueryFirstColumn(const std::string&, std::string (*)(const std::string&)) {
  FW_LOG('E', "QueryFirstColumn is not built yet");
  // Both arguments are ignored; the caller gets an empty list.
  return {};
}

std::string CFerrowick::GetUpdateDate() {
  FW_LOG('E', "GetUpdateDate is not built yet");
  // As text, eight zeros sort before every other string of eight digits.
  return "00000000";
}

std::string CFerrowick::EarliestLogMidDate() {
  FW_LOG('E', "EarliestLogMidDate is not built yet");
  // As text, eight nines sort after every other string of eight digits.
  return "99999999";
}

std::string CFerrowick::EarliestMidTUA4HDate() {
  FW_LOG('E', "EarliestMidTUA4HDate is not built yet");
  return "99999999";
}

std::string CFerrowick::FindLogMidDate(const std::string&, const std::string&, const std::string&) {
  FW_LOG('E', "FindLogMidDate is not built yet");
  // Unlike the fixed answers above, this one follows whatever m_strUpdateDate holds.
  return m_strUpdateDate;
}

std::string CFerrowick::GetFirstDay(const std::string&) {
  FW_LOG('E', "GetFirstDay is not built yet");
  return {};
}
