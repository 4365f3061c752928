// The disk-space guard: before a day table is copied, make sure the copy
// fits on the disk of MySQL's data folder, purging the oldest days of the
// database (attachments, tables, log-table folder) when, and only when,
// the space their tables' own files give back makes room.
#pragma once

#include <string>

#include "cleaner/days/day_folders.h"
#include "cleaner/days/log_dates.h"
#include "cleaner/days/obsolete_tables.h"
#include "cleaner/guard/disk_meter.h"
#include "cleaner/report/run_summary.h"
#include "common/status.h"
#include "db/mysql_base.h"

class DiskGuard {
 public:
  DiskGuard(CMysqlBase* const& mysql, const std::string& dataPath, DiskMeter* const& diskMeter,
            RunSummary& summary, LogDates& logDates, ObsoleteTables& obsoleteTables,
            DayFolders& dayFolders)
      : m_pMysql(mysql),
        m_strMysqlDataPath(dataPath),
        m_pDiskMeter(diskMeter),
        m_summary(summary),
        m_logDates(logDates),
        m_obsoleteTables(obsoleteTables),
        m_dayFolders(dayFolders) {}

  // Percent of the folder's disk in use once addKb more are written; -1
  // when the disk cannot be measured. freeKb, when given, gets the free KB.
  int DiskUsePercentAfter(const std::string& folder, long long addKb,
                          long long* freeKb = nullptr);
  // True when a copy of factor times sizeKb would fill the disk of the
  // file's folder. freeKb, when given, gets the free KB measured.
  bool WouldFillDisk(const std::string& filePath, long long sizeKb, float factor,
                     long long* freeKb = nullptr);
  // The table's size in KB: its own file at filePath, or data_length +
  // index_length from the catalogue; -1 (after an E line) when neither.
  long long TableSizeKb(const std::string& db, const std::string& table,
                        const std::string& filePath);
  // Purges db's oldest days until a copy of the table fits; nothing to do,
  // with the reason, when it cannot be made to fit (or purging frees
  // nothing, or the table cannot be sized) and the table must stay as it
  // is.
  Status EnsureSpaceToConvert(const std::string& db, const std::string& table);

 private:
  CMysqlBase* const& m_pMysql;
  const std::string& m_strMysqlDataPath;
  DiskMeter* const& m_pDiskMeter;
  RunSummary& m_summary;
  LogDates& m_logDates;
  ObsoleteTables& m_obsoleteTables;
  DayFolders& m_dayFolders;
};
