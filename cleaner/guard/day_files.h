// The disk space a day's purge gives back: the sizes of its tables' own
// files in MySQL's data folder. A table in InnoDB's shared tablespace has
// only its .frm there, and dropping it frees nothing worth counting.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cleaner/guard/purge_policy.h"
#include "db/mysql_base.h"

// The KB on disk of one table's own data files (.ibd, or .MYD and .MYI);
// 0 when it has none. dataPath ends with a separator.
long long TableOwnFilesKb(const std::string& dataPath, const std::string& schema,
                          const std::string& table);

// The day's tables of schema and the KB their own files hold; false when
// the catalogue cannot be read.
bool ReadDayFiles(CMysqlBase& db, const std::string& dataPath, const std::string& schema,
                  const std::string& day, std::vector<std::string>* tables, long long* ownKb);

// The purge candidates of schema for a table of tableDay: each of days (log
// dates, oldest first) before it, with the KB its tables' own files hold
// and, in dayTables, those tables. False when the catalogue cannot be read.
bool ReadPurgeCandidates(CMysqlBase& db, const std::string& dataPath, const std::string& schema,
                         const std::set<std::string>& days, const std::string& tableDay,
                         std::vector<PurgeCandidate>* candidates,
                         std::vector<std::vector<std::string>>* dayTables);
