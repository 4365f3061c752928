/*
 * Works out how much disk a day's purge would give back, by adding up the files its tables own in
 * the data folder. ReadPurgeCandidates walks the days and has ReadDayFiles list each day's tables,
 * which TableOwnFilesKb then sizes.
 */
#include "cleaner/guard/day_files.h"

#include <cstdint>

#include "cleaner/days/table_selection.h"
#include "logging/log.h"
#include "platform/platform.h"

long long TableOwnFilesKb(const std::string& dataPath, const std::string& schema,
                          const std::string& table) {
  long long kb = 0;
  for (const char* extension : {".ibd", ".MYD", ".MYI"}) {
    const int64_t bytes = platform::FileSize(dataPath + schema + "\\" + table + extension);
    // A file that is absent or empty adds nothing. Each is cut down to whole KB by itself: two
    // files of 1536 bytes count as 2 KB, not 3.
    if (bytes > 0) kb += static_cast<long long>(bytes >> 10);
  }
  return kb;
}

bool ReadDayFiles(CMysqlBase& db, const std::string& dataPath, const std::string& schema,
                  const std::string& day, std::vector<std::string>* tables, long long* ownKb) {
  const std::string sql = DayTablesSql(schema, day);
  RecordSet records;
  const int code = db.fetchRecordSet(sql, records);
  if (code != 0) {
    FW_LOG('E', "fetchRecordSet failed! {%d, %s}", code, sql.c_str());
    return false;
  }
  *ownKb = 0;
  for (RecordRow& row : records) {
    const std::string& table = row["table_name"];
    tables->push_back(table);
    *ownKb += TableOwnFilesKb(dataPath, schema, table);
  }
  return true;
}

bool ReadPurgeCandidates(CMysqlBase& db, const std::string& dataPath, const std::string& schema,
                         const std::set<std::string>& days, const std::string& tableDay,
                         std::vector<PurgeCandidate>* candidates,
                         std::vector<std::vector<std::string>>* dayTables) {
  for (const std::string& day : days) {
    // The set is sorted, so the first day not before tableDay ends the walk; the table's own day
    // is never a candidate.
    if (day >= tableDay) break;
    PurgeCandidate candidate;
    candidate.day = day;
    // Added before the read so that dayTables[i] belongs to candidates[i]; after a failed read it
    // is one entry longer.
    dayTables->emplace_back();
    if (!ReadDayFiles(db, dataPath, schema, day, &dayTables->back(), &candidate.freedKb)) {
      return false;
    }
    candidates->push_back(candidate);
  }
  return true;
}
