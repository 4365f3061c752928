// Log dates read from table names in the catalogue: the server's update
// date, the LogMid date and the first day of one database.
#pragma once

#include <list>
#include <string>

#include "db/mysql_base.h"

class LogDates {
 public:
  // updateDate: the cleaner's, found when it connects (GetUpdateDate).
  LogDates(CMysqlBase* const& mysql, const std::string& updateDate)
      : m_pMysql(mysql), m_strUpdateDate(updateDate) {}

  // Each answers a log date, kNoDate when none is found.
  // The earliest date of the server's newer-layout tables; "" (no log date)
  // when the catalogue cannot be read.
  std::string GetUpdateDate();
  // The earliest of the latest dates per LogMid kind in db (tables under
  // either prefix count under their own names); the update date when none.
  std::string FindLogMidDate(const std::string& db, const std::string& firstPrefix,
                             const std::string& secondPrefix);
  // The earliest day of db's "A" day tables; kNoDate when there is none.
  std::string GetFirstDay(const std::string& db);
  // The first column of every row of the query, each passed through
  // transform when one is given; empty values left out. Empty on failure,
  // with *ok (when given) telling the two apart.
  std::list<std::string> QueryFirstColumn(const std::string& sql,
                                          std::string (*transform)(const std::string&) = nullptr,
                                          bool* ok = nullptr);

 private:
  std::string EarliestLogMidDate();
  std::string EarliestMidTUA4HDate();

  CMysqlBase* const& m_pMysql;
  const std::string& m_strUpdateDate;
};
