// Initialisation: the installation's settings, the connection and the
// update date.
#include <string>

#include "cleaner/ferrowick.h"
#include "cleaner/days/log_date.h"
#include "cleaner/settings/installation_settings.h"
#include "logging/log.h"

// Each step runs only when the one before it succeeded, so a run journal that can't be read ends
// the initialisation before a connection is made.
Status CFerrowick::Initialize() {
  const Status read = ReadSettings();
  if (!read.ok()) return read;
  if (!OpenRunJournal(m_journal)) {
    return Status::Failed("the run journal can't be read", m_journal.Path());
  }
  return ConnectAndFindUpdateDate();
}

Status CFerrowick::ReadSettings() {
  // What the files leave unsaid keeps the value the cleaner has.
  CleanerSetup setup;
  // Only the connection and the number of parallel copies are seeded from the members; the other
  // fields start as CleanerSetup leaves them and overwrite their members below.
  setup.connection = m_dbConnInfo;
  setup.parallelCopies = m_nParallelCopies;
  const Status read = ReadInstallationSettings(&setup, &m_strDbInfoPath);
  // The members are copied back before the status is looked at, so a failed read can change them
  // too.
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
  return read;
}

Status CFerrowick::ConnectAndFindUpdateDate() {
  MakeConnection();
  // MakeConnection returns no status here, so its two pointers are tested before connectDB is
  // called through one of them.
  if (m_pMysql == nullptr || m_pTables == nullptr) {
    FW_LOG('E', "new CMysqlBase failed.");
    return Status::Failed("no memory for the connection", m_dbConnInfo.host);
  }
  if (m_pMysql->connectDB() != 0) {
    FW_LOG('E', "connectDB failed.");
    return Status::Failed("can't connect: " + m_pMysql->getLastError(), m_dbConnInfo.host);
  }

  m_strUpdateDate = m_logDates.GetUpdateDate();
  // Ok therefore implies that m_strUpdateDate passed IsLogDate; after a failure the member still
  // holds the rejected text.
  if (!IsLogDate(m_strUpdateDate)) {
    FW_LOG('E', "UpdateDate %s is not yqlog date format", m_strUpdateDate.c_str());
    return Status::Failed("the update date " + m_strUpdateDate + " is no log date",
                          m_strUpdateDate);
  }

  FW_LOG('D', "m_strDbInfoPath: %s", m_strDbInfoPath.c_str());
  FW_LOG('D', "Attach Path: %s", m_strAttachPath.c_str());
  FW_LOG('D', "m_strLogPath: %s", m_strLogPath.c_str());
  FW_LOG('D', "m_strMysqlDataPath: %s", m_strMysqlDataPath.c_str());
  FW_LOG('D', "m_strUpdateDate: %s", m_strUpdateDate.c_str());
  return Status::Ok();
}
