#include "cleaner/db_log_rm.h"
#include "cleaner/db_path_rm.h"
#include "cleaner/ferrowick.h"
#include "common/commonfunc.h"
#include "common/db_file_removal.h"
#include "common/process_ops.h"
#include "logging/log.h"

bool CFerrowick::CleanMysqlData() {
  // MySQL has normally been stopped already; ask once more.
  SystemCommand("net stop KorvathMySql");

  // The option file for a mysqladmin shutdown goes into the program's folder.
  const MysqladminAccount account{m_strMysqlAdminUser, m_strMysqlAdminPassword, GetModuleDir()};

  DBLogRM sharedFiles;
  sharedFiles.Walk(m_strMysqlDataPath, 1);
  // The redo logs first, then the shared tablespace.
  RemoveDbFiles(sharedFiles.LogFiles(), m_strMysqlAdminPath, account);
  RemoveDbFiles(sharedFiles.DataFiles(), m_strMysqlAdminPath, account);

  DBPathRM tableFiles;
  tableFiles.Walk(m_strMysqlDataPath, 2);
  if (tableFiles.RemoveTableFiles()) FW_LOG('W', "Why has so table's haven't convert!");
  // Nothing here fails the phase: the restart waits for a new ibdata1.
  return true;
}
