// The conversions of one database to MyISAM for good, while the product
// runs: day tables older than the LogMid date, by part and only once the
// disk guard has made room, and the fixed-name tables under a write lock.
#pragma once

#include <string>

#include "cleaner/guard/disk_guard.h"
#include "common/status.h"
#include "cleaner/mover/table_ops.h"
#include "cleaner/report/run_summary.h"
#include "db/mysql_base.h"

class DayConversions {
 public:
  DayConversions(CMysqlBase* const& mysql, CTableOps* const& tables, RunSummary& summary,
                 DiskGuard& diskGuard)
      : m_pMysql(mysql), m_pTables(tables), m_summary(summary), m_diskGuard(diskGuard) {}

  // Each pass below fails when its tables can't be listed (subject the
  // schema, the server's error code in the message), when the run is asked
  // to stop (RunFlagCleared) or with the failed move of a table
  // (subject "schema.table", the server's error in the message); a table
  // gone meanwhile is passed over.
  //
  // Day tables of schema older than logMidDate become MyISAM, by part;
  // without a LogMid date there is nothing to convert, which is ok.
  Status ConvertTablesBeforeLogMid(const std::string& schema, const std::string& prefix,
                                   const std::string& logMidDate);
  // The fixed-name tables of schema become MyISAM.
  Status ConvertTablesWithoutDate(const std::string& schema, const std::string& prefix);
  // The sourceEngine tables of schema that extraCondition selects, each
  // converted to targetEngine under its own name through prefix; with
  // spaceCheck, only after the disk guard has made room. Note: source
  // engine first, unlike the server-wide passes.
  Status ConvertTables(const std::string& sourceEngine, const std::string& targetEngine,
                       const std::string& schema, const std::string& prefix,
                       const std::string& extraCondition, bool byPart, bool spaceCheck);
  // The conversion after EnsureSpaceToConvert; a table that does not fit
  // is left as it is and counts as done.
  Status ConvertTableWithSpaceCheck(const std::string& schema, const std::string& table,
                                    const std::string& prefix, const std::string& targetEngine,
                                    bool byPart);

 private:
  CMysqlBase* const& m_pMysql;
  CTableOps* const& m_pTables;
  RunSummary& m_summary;
  DiskGuard& m_diskGuard;
};
