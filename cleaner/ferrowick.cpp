#include "cleaner/ferrowick.h"

#include <cstdio>
#include <new>

#include "platform/platform.h"

CFerrowick::CFerrowick()
    : m_pDiskMeter(DiskMeter::System()), m_progress(platform::StdoutIsConsole(), stdout) {}

CFerrowick::CFerrowick(const CleanerSetup& setup)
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
      m_nParallelCopies(setup.parallelCopies > 0 ? setup.parallelCopies : 1) {
  MakeConnection();
  // A journal that cannot be read says so at E and then knows nothing.
  m_journal.Load();
}

CFerrowick::~CFerrowick() {
  delete m_pTables;
  delete m_pMysql;
}

void CFerrowick::MakeConnection() {
  delete m_pTables;
  m_pTables = nullptr;
  delete m_pMysql;
  m_pMysql = new (std::nothrow) CMysqlBase(m_dbConnInfo);
  if (m_pMysql != nullptr) m_pTables = new (std::nothrow) CTableOps(*m_pMysql, m_strMysqlDataPath);
}
