#include "cleaner/settings/installation_settings.h"

#include <string>
#include <vector>

#include "common/commonfunc.h"
#include "config/dbinfo.h"
#include "config/inifile.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {
constexpr unsigned kIniKeyTableSize = 10;
// The settings file's section and key for how long a statement may wait for a lock.
constexpr const char kCleaningSection[] = "cleaning";
constexpr const char kLockWaitKey[] = "lock_wait_seconds";
// How long the server may go without answering before a wait on it is given up.
constexpr const char kServerAnswerKey[] = "server_answer_seconds";
// How many connections copy tables at once during the backup and the restore.
constexpr const char kParallelCopiesKey[] = "parallel_copies";
constexpr unsigned kMaxParallelCopies = 16;

struct IniKey {
  const char* name;
  std::string* value;
};

// Loads an INI file and reads keys of one section into the given texts, ""
// for a missing section or key. False when the file does not load.
bool ReadIniKeys(const std::string& path, const char* section, const std::vector<IniKey>& keys) {
  IniFile* ini = IniCreate(kIniKeyTableSize);
  if (ini == nullptr) return false;
  bool loaded = IniLoad(ini, path.c_str()) == 0;
  if (loaded) {
    IniSection* found = IniGetSection(ini, section);
    for (const IniKey& key : keys) *key.value = IniEntryValue(IniGetEntry(found, key.name));
  }
  IniDestroy(ini);
  return loaded;
}

// Takes a number of seconds from 1 to 999999 into seconds; true when taken.
// An empty value keeps the default, a wrong one too after a W line.
bool ReadSeconds(const std::string& path, const char* key, const std::string& value,
                 unsigned* seconds) {
  if (value.empty()) return false;
  if (!IsAllDigits(value) || value.size() > 6 || std::stoul(value) == 0) {
    FW_LOG('W', "%s: %s=%s is no number of seconds from 1 to 999999, keep %u", path.c_str(), key,
           value.c_str(), *seconds);
    return false;
  }
  *seconds = static_cast<unsigned>(std::stoul(value));
  return true;
}

// The settings file's values: an empty value keeps the default, a wrong
// one too after a W line.
void ReadLockWait(const std::string& path, const std::string& value, CleanerSetup* setup) {
  if (!ReadSeconds(path, kLockWaitKey, value, &setup->connection.lockWaitSeconds)) return;
  FW_LOG('D', "lock waits end after %u seconds", setup->connection.lockWaitSeconds);
}

void ReadServerAnswerWait(const std::string& path, const std::string& value,
                          CleanerSetup* setup) {
  if (!ReadSeconds(path, kServerAnswerKey, value, &setup->connection.serverAnswerSeconds)) return;
  FW_LOG('D', "a wait on a server that does not answer ends after %u seconds",
         setup->connection.serverAnswerSeconds);
}

void ReadParallelCopies(const std::string& path, const std::string& value,
                        CleanerSetup* setup) {
  if (value.empty()) return;
  if (!IsAllDigits(value) || value.size() > 2 || std::stoul(value) == 0 ||
      std::stoul(value) > kMaxParallelCopies) {
    FW_LOG('W', "%s: %s=%s is no number of connections from 1 to %u, keep %u", path.c_str(),
           kParallelCopiesKey, value.c_str(), kMaxParallelCopies, setup->parallelCopies);
    return;
  }
  setup->parallelCopies = static_cast<unsigned>(std::stoul(value));
  FW_LOG('D', "the backup and the restore copy %u tables at once", setup->parallelCopies);
}

// The database-information file: the server's address and account, the
// attachment root and the log databases; nothing to do when it declares
// none.
Status GetDbInfo(const std::string& dbInfoPath, CleanerSetup* setup) {
  if (dbInfoPath.empty()) {
    FW_LOG('E', "m_strDbinfoPath is empty.");
    return Status::Failed("no database-information file", dbInfoPath);
  }
  DbInfo dbinfo(dbInfoPath);
  if (!dbinfo.readConfig()) {
    FW_LOG('E', "dbinfo.readConfig() error.");
    return Status::Failed("the database-information file can't be read", dbInfoPath);
  }

  setup->connection.host = dbinfo.GetHost();
  setup->connection.port = dbinfo.GetPort();
  setup->connection.user = dbinfo.GetUser();
  setup->connection.password = dbinfo.GetPassword();
  setup->connection.database = dbinfo.GetDefaultDbName();
  setup->attachPath = dbinfo.GetFilePath();
  if (setup->connection.database.empty()) {
    FW_LOG('D', "no databases, use mysql to connect");
    setup->connection.database = "mysql";
  }

  setup->databases.clear();
  std::vector<DbEntry> entries = dbinfo.GetDbList();
  if (entries.empty()) {
    return Status::NothingToDo("no database declared", dbInfoPath);
  }
  for (const DbEntry& entry : entries) setup->databases.push_back(entry.dbname);
  return Status::Ok();
}

// The MySQL path file: MySQL's folders and the log-table root, each of which
// must be there.
bool GetPathInfo(CleanerSetup* setup) {
  std::string root;
  if (ReadIniKeys(GetModuleDir() + "..\\mysql_path.ini", "mysql", {{"path", &root}})) {
    if (root.empty()) root = "C:\\";
    root = NormalizeDirPath(root);
    setup->mysqlPath = root + "MYSQL\\MySQL Server 5.0\\";
    setup->logPath = root + "log_data\\";
  } else {
    setup->mysqlPath = GetModuleDir() + "..\\MYSQL\\MySQL Server 5.0\\";
    // Under the program's own folder, not under its parent as MySQL's folder is.
    setup->logPath = GetModuleDir() + "log_data\\";
  }
  setup->mysqladminPath = setup->mysqlPath + "bin\\mysqladmin.exe";
  setup->dataPath = setup->mysqlPath + "data\\";

  if (!platform::PathExists(setup->mysqladminPath)) {
    FW_LOG('E', "m_strMysqlAdminPath(%s) not exists", setup->mysqladminPath.c_str());
    return false;
  }
  if (!platform::PathExists(setup->dataPath)) {
    FW_LOG('E', "MysqlDataPath(%s) not exists", setup->dataPath.c_str());
    return false;
  }
  return true;
}

// The settings file "..\\ferrowick.ini" beside the program: the mysqladmin
// account (section "mysqladmin", keys "user" and "password"; empty when
// the file or a key is missing) and, in section "cleaning", the waits and
// the connections that copy at once. A file that other users can read is
// not used.
void ReadAdminAccount(CleanerSetup* setup) {
  setup->adminUser.clear();
  setup->adminPassword.clear();
  std::string path = GetModuleDir() + "..\\ferrowick.ini";
  if (!platform::PathExists(path)) return;
  // The file holds a password: one that other users can read is not trusted.
  if (!platform::IsPrivateToOwner(path)) {
    FW_LOG('W', "%s can be read by other users, run without the mysqladmin account in it",
           path.c_str());
    return;
  }
  if (ReadIniKeys(path, "mysqladmin",
                  {{"user", &setup->adminUser}, {"password", &setup->adminPassword}})) {
    FW_LOG('D', "mysqladmin account from %s: user(%s)", path.c_str(), setup->adminUser.c_str());
  }
  std::string lockWait;
  std::string serverAnswer;
  std::string parallelCopies;
  ReadIniKeys(path, kCleaningSection,
              {{kLockWaitKey, &lockWait},
               {kServerAnswerKey, &serverAnswer},
               {kParallelCopiesKey, &parallelCopies}});
  ReadLockWait(path, lockWait, setup);
  ReadServerAnswerWait(path, serverAnswer, setup);
  ReadParallelCopies(path, parallelCopies, setup);
}

}  // namespace

Status ReadInstallationSettings(CleanerSetup* setup, std::string* dbInfoPath) {
  *dbInfoPath = GetModuleDir() + "../zfweb/inc/dbinfo.conf";
  const Status dbInfo = GetDbInfo(*dbInfoPath, setup);
  // No database declared is not a failure: the run ends quietly.
  if (dbInfo.kind == Status::Kind::kFailed) FW_LOG('E', "GetDbInfo failed");
  if (!dbInfo.ok()) return dbInfo;
  if (!GetPathInfo(setup)) {
    FW_LOG('E', "GePathInfo failed");
    return Status::Failed("MySQL's folders are not there", setup->mysqlPath);
  }
  ReadAdminAccount(setup);
  return Status::Ok();
}
