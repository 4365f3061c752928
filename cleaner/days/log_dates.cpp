// Log date discovery: the update date of the server, the LogMid date and the
// first day of one database, all read from table names in the catalogue.
#include <algorithm>
#include <map>

#include "cleaner/days/log_dates.h"
#include "cleaner/days/log_date.h"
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

  // Each kind keeps its latest date; tables of an interrupted conversion
  // count under their own names.
  std::map<std::string, std::string> latestByKind;
  for (const std::string& name : names) {
    std::string table = name;
    for (const std::string* prefix : {&firstPrefix, &secondPrefix}) {
      if (!prefix->empty() && table.compare(0, prefix->size(), *prefix) == 0) {
        table = StripAffix(*prefix, table, STRIP_HEAD);
        FW_LOG('W', "has a last time deal table %s, try to trim prefix to %s", name.c_str(),
               table.c_str());
      }
    }
    std::pair<std::string, std::string> kindDate = SplitAtLastUnderscore(table);
    const std::string& kind = kindDate.first;
    const std::string& date = kindDate.second;
    if (kind.empty() || !IsLogDate(date)) {
      FW_LOG('E', "{%s} split to {%s}{%s} is not a valid logmid data format!", name.c_str(),
             kind.c_str(), date.c_str());
      continue;
    }
    std::string& latest = latestByKind[kind];
    if (latest < date) latest = date;
  }

  // The earliest of the kinds' latest dates.
  std::string result = kNoDate;
  for (auto it = latestByKind.begin(); it != latestByKind.end(); ++it) {
    if (it == latestByKind.begin()) {
      result = it->second;
      continue;
    }
    FW_LOG('D', "find logmid date, {%s}=>{%s} current(%s)", it->first.c_str(),
           it->second.c_str(), result.c_str());
    if (it->second < result) result = it->second;
  }
  if (result == kNoDate) {
    result = m_strUpdateDate;
    FW_LOG('E', "logmid data found, set to update date(%s)", result.c_str());
  }
  FW_LOG('D', "find logmid date final is (%s)", result.c_str());
  return result;
}

std::string LogDates::GetFirstDay(const std::string& db) {
  std::string first = Earliest(QueryFirstColumn(FirstDayTablesSql(db), ExtractTableDate));
  if (!first.empty()) {
    FW_LOG('D', "found the earliest table in %s date is %s", db.c_str(), first.c_str());
  }
  return first;
}
