// InnoDB's files in MySQL's data folder: the shared tablespace and redo
// logs set aside before MySQL is started on none, the new ones it makes
// waited for, and the old ones deleted only once MySQL runs on the new; a
// run that ended in between is settled by the next one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cleaner/mover/run_journal.h"
#include "cleaner/mover/table_names.h"
#include "cleaner/services/services.h"
#include "common/status.h"
#include "db/mysql_base.h"

class InnodbFiles {
 public:
  // The data folder is the cleaner's, found from the MySQL path file when
  // it is still empty; the mysqladmin account shuts down a server that
  // holds a file; the journal tells whether MySQL already ran on new files.
  InnodbFiles(std::string& dataPath, const std::string& mysqladminPath,
              const std::string& adminUser, const std::string& adminPassword,
              const DbConnInfo& server, CMysqlBase* const& mysql, RunJournal& journal,
              Services& services)
      : m_strMysqlDataPath(dataPath),
        m_strMysqlAdminPath(mysqladminPath),
        m_strMysqlAdminUser(adminUser),
        m_strMysqlAdminPassword(adminPassword),
        m_dbConnInfo(server),
        m_pMysql(mysql),
        m_journal(journal),
        m_services(services) {}

  // The InnoDB files a run that ended early left set aside in the data
  // folder: back under their own names, after MySQL is stopped and the new
  // files it made since (which hold no row yet) are deleted; deleted when
  // the run journal shows that MySQL already ran on the new files. Failed,
  // after E lines naming them, when a file stays.
  Status SettleSetAsideFiles();
  // The InnoDB files set aside in the data folder now.
  std::vector<std::string> SetAsideFilesLeft();
  // False while InnoDB files are set aside and MySQL has not yet run on
  // new ones (the run journal says): started then, MySQL would make new
  // files that the product's rows could go into, and the files set aside
  // could no longer go back.
  bool MysqlMayStart();
  // Sets the shared tablespace and the redo logs aside in the data folder
  // (all of them or, putting back those moved, none: failed), then deletes
  // the per-table files left there of the tables in dropped ("schema",
  // "table": those the backup dropped); failed when one of them stays. Any
  // other per-table file stays, named in a W line.
  Status CleanMysqlData(const SortedTableNames& dropped);
  // Restarts MySQL, then waits up to twenty seconds for a new ibdata1 in
  // the data folder and deletes the InnoDB files set aside; failed when it
  // does not appear or a file set aside stays. When MySQL does not start
  // on the new files it made while files are set aside (no row is in the
  // new ones yet), it is stopped, they are deleted and it is started
  // again, at most twice; then the files set aside go back.
  Status WaitMysqlDataRebuild();

 private:
  // After the retry-th failed start while files are set aside: stops MySQL
  // and deletes the new InnoDB files it made; ok when it is to start
  // again. Failed when it made none, a file stays, or the retries are used
  // up (then the files set aside go back).
  Status DiscardNewInnodbFiles(int retry);
  // Restarts MySQL cleanly, so that its new InnoDB files survive a crash,
  // notes in the run journal that MySQL runs on them, then deletes the
  // InnoDB files set aside in the data folder; failed when MySQL does not
  // come back (the files set aside stay) or one stays.
  Status RemoveSetAsideInnodbFiles();
  Status JournalFailed() const;
  // The files set aside of the data folder, and why they stay.
  Status AsideFilesStay(const std::string& why) const;

  std::string& m_strMysqlDataPath;
  const std::string& m_strMysqlAdminPath;
  const std::string& m_strMysqlAdminUser;
  const std::string& m_strMysqlAdminPassword;
  const DbConnInfo& m_dbConnInfo;
  CMysqlBase* const& m_pMysql;
  RunJournal& m_journal;
  Services& m_services;
};
