// Initialisation: the installation's settings, the connection and the
// update date.
#include <string>

#include "cleaner/ferrowick.h"
#include "cleaner/days/log_date.h"
#include "cleaner/settings/installation_settings.h"
#include "logging/log.h"

bool CFerrowick::Initialize() {
  if (!ReadSettings() || !OpenRunJournal(m_journal)) return false;
  return ConnectAndFindUpdateDate();
}

bool CFerrowick::ReadSettings() {
  // What the files leave unsaid keeps the value the cleaner has.
  CleanerSetup setup;
  setup.connection = m_dbConnInfo;
  setup.parallelCopies = m_nParallelCopies;
  const Status read = ReadInstallationSettings(&setup, &m_strDbInfoPath);
  m_bNoDatabase = read.kind == Status::Kind::kNothingToDo;
  m_dbConnInfo = setup.connection;
  m_lstDbNames = setup.databases;
  m_strAttachPath = setup.attachPath;
  m_strMysqlPath = setup.mysqlPath;
  m_strMysqlAdminPath = setup.mysqladminPath;
  m_strMysqlDataPath = setup.dataPath;
  m_strLogPath = setup.logPath;
  m_strMysqlAdminUser = setup.adminUser;
  m_strMysqlAdminPassword = setup.adminPassword;
  m_nParallelCopies = setup.parallelCopies;
  return read.ok();
}

bool CFerrowick::ConnectAndFindUpdateDate() {
  MakeConnection();
  if (m_pMysql == nullptr || m_pTables == nullptr) {
    FW_LOG('E', "new CMysqlBase failed.");
    return false;
  }
  if (m_pMysql->connectDB() != 0) {
    FW_LOG('E', "connectDB failed.");
    return false;
  }

  m_strUpdateDate = m_logDates.GetUpdateDate();
  if (!IsLogDate(m_strUpdateDate)) {
    FW_LOG('E', "UpdateDate %s is not yqlog date format", m_strUpdateDate.c_str());
    return false;
  }

  FW_LOG('D', "m_strDbInfoPath: %s", m_strDbInfoPath.c_str());
  FW_LOG('D', "Attach Path: %s", m_strAttachPath.c_str());
  FW_LOG('D', "m_strLogPath: %s", m_strLogPath.c_str());
  FW_LOG('D', "m_strMysqlDataPath: %s", m_strMysqlDataPath.c_str());
  FW_LOG('D', "m_strUpdateDate: %s", m_strUpdateDate.c_str());
  return true;
}
