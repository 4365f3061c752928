// Log date discovery: the update date of the server, the LogMid date and the
// first day of one database, all read from table names in the catalogue.
#include <algorithm>

#include "cleaner/days/log_dates.h"
#include "cleaner/days/log_date.h"
#include "cleaner/days/log_mid_date.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "db/sql_quote.h"
#include "logging/log.h"

namespace {
// Start value of the earliest-date searches; never a log date.
constexpr const char kAfterAllDates[] = "99999999";

// The earliest text of a list, or "" for an empty list.
std::string Earliest(std::list<std::string> dates) {
  if (dates.empty()) return std::string();
  dates.sort();
  return dates.front();
}
}  // namespace

std::list<std::string> LogDates::QueryFirstColumn(const std::string& sql,
                                                    std::string (*transform)(const std::string&),
                                                    bool* ok) {
  FW_LOG('D', "strSQL = %s", sql.c_str());
  RecordSet records;
  if (m_pMysql == nullptr || m_pMysql->fetchRecordSet(sql, records) != 0) {
    FW_LOG('E', "failed: %s", sql.c_str());
    if (ok != nullptr) *ok = false;
    return {};
  }
  if (ok != nullptr) *ok = true;
  FW_LOG('D', "records.size(%u)", static_cast<unsigned>(records.size()));
  std::list<std::string> values;
  for (const RecordRow& row : records) {
    if (row.empty()) continue;
    // Every statement here selects one column: the row's first entry.
    std::string value = row.begin()->second;
    if (transform != nullptr) value = transform(value);
    if (!value.empty()) values.push_back(value);
  }
  return values;
}

std::string LogDates::GetUpdateDate() {
  std::string logMid = EarliestLogMidDate();
  std::string midTua4h = EarliestMidTUA4HDate();
  // A date missed for a failed query could make a later one the update
  // date, and day tables before it would be dropped.
  if (logMid.empty() || midTua4h.empty()) {
    FW_LOG('E', "can't read the table names that give the update date");
    return std::string();
  }
  std::string result = logMid < midTua4h ? logMid : midTua4h;
  if (result == kAfterAllDates) result = kNoDate;
  return result;
}

std::string LogDates::EarliestLogMidDate() {
  bool ok = false;
  std::string earliest = Earliest(QueryFirstColumn(
      "select table_name from information_schema.tables where table_name like '%LogMid\\_%'",
      ExtractTableDate, &ok));
  if (!ok) return std::string();
  if (earliest.empty()) return kAfterAllDates;
  FW_LOG('D', "found the earliest zi3.2 update date from '%%LogMid\\_%%' is %s", earliest.c_str());
  return earliest;
}

std::string LogDates::EarliestMidTUA4HDate() {
  bool ok = false;
  std::string earliest = Earliest(QueryFirstColumn(
      "select table_name from information_schema.tables where table_name like '%MidTUA4H%'",
      ExtractTableDate, &ok));
  if (!ok) return std::string();
  if (earliest.empty()) return kAfterAllDates;
  FW_LOG('D', "found the earliest zi3.2 update date from '%%MidTUA4H%%' is %s", earliest.c_str());
  return earliest;
}

std::string LogDates::FindLogMidDate(const std::string& db, const std::string& firstPrefix,
                                       const std::string& secondPrefix) {
  std::string sql =
      FormatString("show tables in %s like '%%LogMid\\_%%'", QuoteName(db).c_str());
  std::list<std::string> names = QueryFirstColumn(sql);
  if (names.empty()) {
    FW_LOG('D', "no table found when execute{%s}, set to update date(%s)", sql.c_str(),
           m_strUpdateDate.c_str());
    return m_strUpdateDate;
  }

  const LogMidChoice choice = ChooseLogMidDate(names, {firstPrefix, secondPrefix}, m_strUpdateDate);
  for (const LogNote& note : choice.notes) FW_LOG(note.level, "%s", note.text.c_str());
  return choice.date;
}

std::string LogDates::GetFirstDay(const std::string& db) {
  std::string first = Earliest(QueryFirstColumn(FirstDayTablesSql(db), ExtractTableDate));
  if (!first.empty()) {
    FW_LOG('D', "found the earliest table in %s date is %s", db.c_str(), first.c_str());
  }
  return first;
}
