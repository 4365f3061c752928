/*
 * Chooses one date from a list of table names in two steps: the latest date of each kind, then the
 * earliest of those. Messages are collected in notes for the caller to log, and the update date
 * steps in when no usable date is found.
 */
#include "cleaner/days/log_mid_date.h"

#include <map>

#include "cleaner/days/log_date.h"
#include "common/commonfunc.h"

LogMidChoice ChooseLogMidDate(const std::list<std::string>& names,
                              const std::vector<std::string>& copyPrefixes,
                              const std::string& updateDate) {
  LogMidChoice choice;
  std::map<std::string, std::string> latestByKind;
  for (const std::string& name : names) {
    std::string table = name;
    for (const std::string& prefix : copyPrefixes) {
      // An empty prefix would match every name, so it is skipped. The loop goes on after a match,
      // so a name carrying both prefixes in list order loses both.
      if (!prefix.empty() && table.compare(0, prefix.size(), prefix) == 0) {
        table = StripAffix(prefix, table, STRIP_HEAD);
        choice.notes.push_back({'W', FormatString("has a last time deal table %s, try to trim "
                                                  "prefix to %s",
                                                  name.c_str(), table.c_str())});
      }
    }
    const std::pair<std::string, std::string> kindDate = SplitAtLastUnderscore(table);
    const std::string& kind = kindDate.first;
    const std::string& date = kindDate.second;
    if (kind.empty() || !IsLogDate(date)) {
      choice.notes.push_back(
          {'E', FormatString("{%s} split to {%s}{%s} is not a valid logmid data format!",
                             name.c_str(), kind.c_str(), date.c_str())});
      continue;
    }
    // A new kind starts as an empty string, which sorts before every date, so its first date is
    // taken.
    std::string& latest = latestByKind[kind];
    if (latest < date) latest = date;
  }

  choice.date = kNoDate;
  for (auto it = latestByKind.begin(); it != latestByKind.end(); ++it) {
    // The first kind must replace kNoDate, which would otherwise win every comparison below. Kinds
    // with latest dates 20240312 and 20240310 give 20240310.
    if (it == latestByKind.begin()) {
      choice.date = it->second;
      continue;
    }
    choice.notes.push_back({'D', FormatString("find logmid date, {%s}=>{%s} current(%s)",
                                              it->first.c_str(), it->second.c_str(),
                                              choice.date.c_str())});
    if (it->second < choice.date) choice.date = it->second;
  }
  if (choice.date == kNoDate) {
    choice.date = updateDate;
    choice.notes.push_back(
        {'E', FormatString("logmid data found, set to update date(%s)", updateDate.c_str())});
  }
  choice.notes.push_back(
      {'D', FormatString("find logmid date final is (%s)", choice.date.c_str())});
  return choice;
}
