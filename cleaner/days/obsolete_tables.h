// Dropping the tables the product no longer uses and the day tables of the
// layouts older than 3.2 dated before the update date. Each reads the
// catalogue and drops tables of one database.
#pragma once

#include <string>
#include <vector>

#include "cleaner/days/day_folders.h"
#include "cleaner/mover/table_ops.h"
#include "cleaner/report/run_summary.h"
#include "common/status.h"
#include "db/mysql_base.h"

class ObsoleteTables {
 public:
  ObsoleteTables(CMysqlBase* const& mysql, CTableOps* const& tables, RunSummary& summary,
                 DayFolders& dayFolders)
      : m_pMysql(mysql), m_pTables(tables), m_summary(summary), m_dayFolders(dayFolders) {}

  // The named tables, where they exist; failed at the first failed drop,
  // its subject the table ("db.table").
  Status DropFixedTables(const std::string& db, const std::vector<std::string>& names);
  // Every table the query lists (column "table_name"); failed when the
  // query fails (subject db, the server's error code in the message) or at
  // the first failed drop (subject the table). *dropped, when given, counts
  // the tables dropped.
  Status DropListedTables(const std::string& query, const std::string& db,
                          unsigned* dropped = nullptr);
  // The fixed obsolete tables and every "_TMP" and "_MID" table; the
  // failure is the first one of the drops above.
  Status DropTablesNoUse(const std::string& db);
  // Day tables of the layouts before 3.2 dated before updateDate, each
  // after its day's attachment folders; failures to drop one are logged,
  // never fatal, and without an update date there is nothing to drop: ok
  // in both cases. Failed (subject db) only when the tables can't be listed.
  Status DropTablesBefore3_2(const std::string& db, const std::string& updateDate);

 private:
  CMysqlBase* const& m_pMysql;
  CTableOps* const& m_pTables;
  RunSummary& m_summary;
  DayFolders& m_dayFolders;
};
