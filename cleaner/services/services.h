// The product's services and MySQL, stopped and started: every service
// name, command and retry of a cleaning in one place. The commands' exit
// codes are ignored; a service already in the wanted state changes nothing.
#pragma once

#include "common/status.h"
#include "db/mysql_base.h"

class Services {
 public:
  // mysql: the cleaner's connection, closed before MySQL stops and made
  // again once it has started; null runs the commands alone.
  explicit Services(CMysqlBase* const& mysql) : m_pMysql(mysql) {}

  // The stops and StartMysqlDepends run their commands; a service that does
  // not react is not an error of the cleaning.
  void StopMysqlDepends();
  void StartMysqlDepends();
  // Closes the connection, then stops the MySQL service.
  void StopMysql();
  // Starts MySQL and reconnects: ten attempts two seconds apart; failed
  // (after an E line per attempt) when none connects.
  Status StartMysqlDataRebuild();

  // One request each, without the connection: MySQL started at the start of
  // a run, stopped once more before its files are set aside, and the
  // report service started after a cleaning that succeeded.
  static void StartMysqlOnce();
  static void StopMysqlOnce();
  static void StartReportService();

 private:
  // The cleaner's connection of the moment: it is made again once the
  // settings are read.
  CMysqlBase* const& m_pMysql;
};
