/*
 * Builds the cleaner and owns its one connection with the table operations over it. Both public
 * constructors go through the private one, which copies the setup into members and then hands
 * those members to the parts. A cleaner given a setup is connected at once and reads its journal;
 * an empty one stops before that.
 */
#include "cleaner/ferrowick.h"

#include <cstdio>
#include <new>

#include "platform/platform.h"

CFerrowick::CFerrowick() : CFerrowick(CleanerSetup(), /*setupGiven=*/false) {}

CFerrowick::CFerrowick(const CleanerSetup& setup) : CFerrowick(setup, /*setupGiven=*/true) {}

CFerrowick::CFerrowick(const CleanerSetup& setup, bool setupGiven)
    : m_dbConnInfo(setup.connection),
      m_lstDbNames(setup.databases),
      m_strLogPath(setup.logPath),
      m_strMysqlDataPath(setup.dataPath),
      m_strMysqlPath(setup.mysqlPath),
      m_strMysqlAdminPath(setup.mysqladminPath),
      m_strUpdateDate(setup.updateDate),
      m_strAttachPath(setup.attachPath),
      m_strMysqlAdminUser(setup.adminUser),
      m_strMysqlAdminPassword(setup.adminPassword),
      m_pDiskMeter(setup.diskMeter),
      m_journal(setup.journalPath),
      m_progress(platform::StdoutIsConsole(), stdout),
      m_nParallelCopies(setup.parallelCopies > 0 ? setup.parallelCopies : 1),
      m_services(m_pMysql),
      m_innodbFiles(m_strMysqlDataPath, m_strMysqlAdminPath, m_strMysqlAdminUser,
                    m_strMysqlAdminPassword, m_dbConnInfo, m_pMysql, m_journal, m_services),
      m_logDates(m_pMysql, m_strUpdateDate),
      m_dayFolders(m_strAttachPath, m_strLogPath),
      m_obsoleteTables(m_pMysql, m_pTables, m_summary, m_dayFolders),
      m_diskGuard(m_pMysql, m_strMysqlDataPath, m_pDiskMeter, m_summary, m_logDates,
                  m_obsoleteTables, m_dayFolders),
      m_dayConversions(m_pMysql, m_pTables, m_summary, m_diskGuard),
      m_mover(m_pMysql, m_pTables, m_dbConnInfo, m_strMysqlDataPath, m_nParallelCopies,
              m_pDiskMeter, m_journal, m_summary, m_progress),
      m_carrier(m_pMysql, m_pTables, m_journal),
      m_checks(m_pMysql, m_strMysqlDataPath, m_lstDbNames, m_nParallelCopies, m_pDiskMeter) {
  if (!setupGiven) return;
  MakeConnection();
  // A journal that cannot be read says so at E and then knows nothing.
  m_journal.Load();
}

CFerrowick::~CFerrowick() {
  // The table operations were built over *m_pMysql, so they go before the connection they refer
  // to.
  delete m_pTables;
  delete m_pMysql;
}

CleanerParts CFerrowick::PartsForTests() {
  return CleanerParts{m_services,  m_innodbFiles,    m_logDates,
                      m_dayFolders, m_obsoleteTables, m_diskGuard,
                      m_dayConversions, m_mover,     m_checks};
}

void CFerrowick::MakeConnection() {
  delete m_pTables;
  // Cleared at once, because the allocation below is skipped or may yield null, and the destructor
  // or a later call would then delete the old object twice.
  m_pTables = nullptr;
  delete m_pMysql;
  m_pMysql = new (std::nothrow) CMysqlBase(m_dbConnInfo);
  if (m_pMysql != nullptr) m_pTables = new (std::nothrow) CTableOps(*m_pMysql, m_strMysqlDataPath);
}
