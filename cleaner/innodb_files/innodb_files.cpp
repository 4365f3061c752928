// InnoDB's files leave the data folder all together or not at all: they are
// set aside in it first and deleted only once MySQL runs on new ones; a run
// that ends between the two is settled at the start of the next one.
#include <string>
#include <utility>
#include <vector>

#include "cleaner/innodb_files/innodb_files.h"
#include "cleaner/innodb_files/shared_files.h"
#include "cleaner/innodb_files/per_table_files.h"
#include "cleaner/checks/innodb_engine.h"
#include "common/commonfunc.h"
#include "common/poll.h"
#include "cleaner/innodb_files/file_removal.h"
#include "common/process_ops.h"
#include "config/inifile.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

constexpr unsigned kPathFileKeyTableSize = 10;
// While files are set aside, MySQL has not yet been given a row in its new
// ones: it may make them afresh this many more times.
constexpr int kNewFilesRetries = 2;
// A new ibdata1 is looked for this many times, a pause apart, within each
// pause this often.
constexpr int kDataFileLooks = 10;
constexpr unsigned kPauseMs = 2000;
constexpr unsigned kPollMs = 100;

// The data folder as Initialize finds it from the MySQL path file, without
// its checks and their lines: the start of a run needs it before Initialize.
std::string DataPathFromPathFile() {
  std::string mysqlPath = GetModuleDir() + "..\\MYSQL\\MySQL Server 5.0\\";
  IniFile* ini = IniCreate(kPathFileKeyTableSize);
  if (ini == nullptr) return mysqlPath + "data\\";
  if (IniLoad(ini, (GetModuleDir() + "..\\mysql_path.ini").c_str()) == 0) {
    std::string root = IniEntryValue(IniGetEntry(IniGetSection(ini, "mysql"), "path"));
    if (root.empty()) root = "C:\\";
    mysqlPath = NormalizeDirPath(root) + "MYSQL\\MySQL Server 5.0\\";
  }
  IniDestroy(ini);
  return mysqlPath + "data\\";
}

// The shared tablespace files, then the redo logs.
std::vector<std::string> SharedInnodbFiles(const DBLogRM& files) {
  std::vector<std::string> paths = files.DataFiles();
  paths.insert(paths.end(), files.LogFiles().begin(), files.LogFiles().end());
  return paths;
}

// The mysqladmin account for the configured server; its option file goes
// into the program's folder.
MysqladminAccount AdminAccount(const std::string& user, const std::string& password,
                               const DbConnInfo& server) {
  return MysqladminAccount{user, password, GetModuleDir(), server.host, server.port};
}

}  // namespace

Status InnodbFiles::SettleSetAsideFiles() {
  if (m_strMysqlDataPath.empty()) m_strMysqlDataPath = DataPathFromPathFile();
  // A data folder that is not there is Initialize's to report.
  if (!platform::PathExists(m_strMysqlDataPath)) return Status::Ok();

  DBLogRM files;
  files.Walk(m_strMysqlDataPath, 1);
  const std::vector<std::string>& aside = files.SetAsideFiles();
  if (aside.empty()) return Status::Ok();
  const unsigned count = static_cast<unsigned>(aside.size());
  if (!OpenRunJournal(m_journal)) return JournalFailed();
  if (m_journal.FreshInnodbFiles()) {
    // The restore may have begun, or the product written rows, in the new
    // files: the old ones only wait for their deletion.
    FW_LOG('I', "MySQL already ran on new InnoDB files, delete the %u files set aside before them",
           count);
    return DeleteSetAsideFiles(aside) ? Status::Ok() : AsideFilesStay("can't be deleted");
  }
  // ibdata1 is set aside first: beside a file set aside, it is one MySQL
  // made. The files set aside are deleted before the restore begins, so
  // the new files hold no row yet; MySQL may have been killed while it made
  // them and never start on them. Its old files are the ones it is known
  // to start on.
  if (platform::PathExists(m_strMysqlDataPath + "ibdata1")) {
    FW_LOG('I', "MySQL made new InnoDB files after %u were set aside and before the restore "
                "began: they hold no row, delete them and put back the files set aside",
           count);
    m_services.StopMysql();
    const MysqladminAccount account =
        AdminAccount(m_strMysqlAdminUser, m_strMysqlAdminPassword, m_dbConnInfo);
    if (!RemoveDbFiles(SharedInnodbFiles(files), m_strMysqlAdminPath, account)) {
      return AsideFilesStay("stay: the new InnoDB files made beside them can't be deleted");
    }
    return PutBackDbFiles(aside) ? Status::Ok() : AsideFilesStay("can't be put back");
  }
  FW_LOG('W', "%u InnoDB files were set aside and MySQL has made no new ones, put them back",
         count);
  return PutBackDbFiles(aside) ? Status::Ok() : AsideFilesStay("can't be put back");
}

std::vector<std::string> InnodbFiles::SetAsideFilesLeft() {
  if (m_strMysqlDataPath.empty()) m_strMysqlDataPath = DataPathFromPathFile();
  DBLogRM files;
  if (platform::PathExists(m_strMysqlDataPath)) files.Walk(m_strMysqlDataPath, 1);
  return files.SetAsideFiles();
}

bool InnodbFiles::MysqlMayStart() {
  if (SetAsideFilesLeft().empty()) return true;
  return OpenRunJournal(m_journal) && m_journal.FreshInnodbFiles();
}

Status InnodbFiles::CleanMysqlData(const SortedTableNames& dropped) {
  // MySQL has normally been stopped already; ask once more.
  Services::StopMysqlOnce();

  // A journal that still said "fresh" would have the next run delete the
  // files about to be set aside.
  if (!m_journal.NoteFreshInnodbFiles(false)) return JournalFailed();
  DBLogRM sharedFiles;
  sharedFiles.Walk(m_strMysqlDataPath, 1);
  if (!SetAsideDbFiles(SharedInnodbFiles(sharedFiles), m_strMysqlAdminPath,
                       AdminAccount(m_strMysqlAdminUser, m_strMysqlAdminPassword, m_dbConnInfo))) {
    return Status::Failed("the shared tablespace and redo logs can't all be set aside",
                          m_strMysqlDataPath);
  }

  DBPathRM tableFiles;
  tableFiles.Walk(m_strMysqlDataPath, 2);
  tableFiles.KeepOnlyTablesDropped(m_strMysqlDataPath, dropped);
  if (tableFiles.RemoveTableFiles()) FW_LOG('W', "Why has so table's haven't convert!");
  if (tableFiles.NoTableFileLeft()) return Status::Ok();
  return Status::Failed("a per-table file of a table the backup dropped is still there",
                        m_strMysqlDataPath);
}

Status InnodbFiles::JournalFailed() const {
  return Status::Failed("the run journal can't be read or written", m_journal.Path());
}

Status InnodbFiles::AsideFilesStay(const std::string& why) const {
  return Status::Failed("the InnoDB files set aside " + why, m_strMysqlDataPath);
}

Status InnodbFiles::DiscardNewInnodbFiles(int retry) {
  DBLogRM files;
  files.Walk(m_strMysqlDataPath, 1);
  // Files MySQL never made cannot be what keeps it from starting.
  const std::vector<std::string> newFiles = SharedInnodbFiles(files);
  if (files.SetAsideFiles().empty() || newFiles.empty()) {
    return Status::Failed("MySQL does not start, and made no new InnoDB files to delete",
                          m_strMysqlDataPath);
  }
  const MysqladminAccount account =
      AdminAccount(m_strMysqlAdminUser, m_strMysqlAdminPassword, m_dbConnInfo);
  if (retry > kNewFilesRetries) {
    // The old files are the ones MySQL is known to start on.
    FW_LOG('E', "MySQL did not start on new InnoDB files in %d retries, delete them and put back "
                "the files set aside",
           kNewFilesRetries);
    m_services.StopMysql();
    if (RemoveDbFiles(newFiles, m_strMysqlAdminPath, account)) {
      PutBackDbFiles(files.SetAsideFiles());
    }
    return Status::Failed("MySQL did not start on new InnoDB files in " +
                              std::to_string(kNewFilesRetries) + " retries",
                          m_strMysqlDataPath);
  }
  FW_LOG('W', "MySQL does not start on its new InnoDB files, delete them and start again (%d/%d)",
         retry, kNewFilesRetries);
  m_services.StopMysql();
  if (RemoveDbFiles(newFiles, m_strMysqlAdminPath, account)) return Status::Ok();
  return Status::Failed("the new InnoDB files MySQL does not start on can't be deleted",
                        m_strMysqlDataPath);
}

Status InnodbFiles::RemoveSetAsideInnodbFiles() {
  // A server killed before it first wrote its new files out may never start
  // on them again (the new ibdata1's first page can still be zeros on disk).
  // A clean restart writes them out whole; until then the files set aside
  // stay, and the next run goes back to them.
  FW_LOG('D', "restart MySQL so that it writes its new InnoDB files out whole");
  m_services.StopMysql();
  const Status restarted = m_services.StartMysqlDataRebuild();
  if (!restarted.ok()) return restarted;
  // A server running without InnoDB has written no row into the new files:
  // they are not yet the ones to keep.
  std::string support;
  if (ReadInnodbState(*m_pMysql, &support) != InnodbState::kActive) {
    FW_LOG('E', "InnoDB does not run on the new files (show engines: %s), the files set aside "
                "stay",
           support.c_str());
    return Status::Failed("InnoDB does not run on the new files (show engines: " + support + ")",
                          m_strMysqlDataPath);
  }
  if (!m_journal.NoteFreshInnodbFiles(true)) return JournalFailed();
  DBLogRM files;
  files.Walk(m_strMysqlDataPath, 1);
  return DeleteSetAsideFiles(files.SetAsideFiles()) ? Status::Ok()
                                                    : AsideFilesStay("can't be deleted");
}

Status InnodbFiles::WaitMysqlDataRebuild() {
  const std::string dataFile = m_strMysqlDataPath + "ibdata1";
  m_services.StopMysql();
  for (int retry = 1; !m_services.StartMysqlDataRebuild().ok(); ++retry) {
    const Status discarded = DiscardNewInnodbFiles(retry);
    if (!discarded.ok()) return discarded;
  }
  // A server that found no InnoDB files creates them while it starts.
  const auto dataFileThere = [&dataFile] { return platform::PathExists(dataFile); };
  // Mostly there already: the server was connected to once it started.
  if (dataFileThere()) return RemoveSetAsideInnodbFiles();
  for (int look = 0; look < kDataFileLooks; ++look) {
    if (PollDuringPause(kPauseMs, kPollMs, dataFileThere) || dataFileThere()) {
      return RemoveSetAsideInnodbFiles();
    }
  }
  const unsigned seconds = static_cast<unsigned>(kDataFileLooks) * kPauseMs / 1000;
  FW_LOG('E', "no new %s after %u seconds", dataFile.c_str(), seconds);
  return Status::Failed("MySQL made no new ibdata1 in " + std::to_string(seconds) + " seconds",
                        dataFile);
}
