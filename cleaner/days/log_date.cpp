/*
 * Recognises the eight-digit day at the end of a table name and cuts it out, by character tests
 * alone.
 */
#include "cleaner/days/log_date.h"

#include "logging/log.h"

namespace {
constexpr size_t kLogDateLength = 8;
}  // namespace

bool IsAllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsLogDate(const std::string& text) {
  // 20241399 passes, as month and day are not tested; 99999999 does not, which lets LogDates use
  // it as a value later than every log date.
  return text.size() == kLogDateLength && IsAllDigits(text) && text[0] <= '2';
}

std::string DateSuffix(const std::string& tableName) {
  if (tableName.size() <= kLogDateLength) return tableName;
  return tableName.substr(tableName.size() - kLogDateLength);
}

std::string ExtractTableDate(const std::string& tableName) {
  std::string suffix = DateSuffix(tableName);
  if (IsLogDate(suffix)) return suffix;
  FW_LOG('D', "logmid date = %s, is not a yqlog data", tableName.c_str());
  return std::string();
}
