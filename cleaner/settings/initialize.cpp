// Initialisation: the database-information file, MySQL's folders, the
// mysqladmin account, the connection and the update date.
#include <string>
#include <vector>

#include "cleaner/ferrowick.h"
#include "cleaner/days/log_date.h"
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
}  // namespace

bool CFerrowick::Initialize() {
  if (!ReadSettings() || !OpenRunJournal(m_journal)) return false;
  return ConnectAndFindUpdateDate();
}

bool CFerrowick::ReadSettings() {
  m_strDbInfoPath = GetModuleDir() + "../zfweb/inc/dbinfo.conf";
  if (!GetDbInfo()) {
    // No database declared is not a failure: the run ends quietly.
    if (!m_bNoDatabase) FW_LOG('E', "GetDbInfo failed");
    return false;
  }
  if (!GetPathInfo()) {
    FW_LOG('E', "GePathInfo failed");
    return false;
  }
  ReadAdminAccount();
  return true;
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

bool CFerrowick::GetDbInfo() {
  if (m_strDbInfoPath.empty()) {
    FW_LOG('E', "m_strDbinfoPath is empty.");
    return false;
  }
  DbInfo dbinfo(m_strDbInfoPath);
  if (!dbinfo.readConfig()) {
    FW_LOG('E', "dbinfo.readConfig() error.");
    return false;
  }

  m_dbConnInfo.host = dbinfo.GetHost();
  m_dbConnInfo.port = dbinfo.GetPort();
  m_dbConnInfo.user = dbinfo.GetUser();
  m_dbConnInfo.password = dbinfo.GetPassword();
  m_dbConnInfo.database = dbinfo.GetDefaultDbName();
  m_strAttachPath = dbinfo.GetFilePath();
  if (m_dbConnInfo.database.empty()) {
    FW_LOG('D', "no databases, use mysql to connect");
    m_dbConnInfo.database = "mysql";
  }

  m_lstDbNames.clear();
  std::vector<DbEntry> entries = dbinfo.GetDbList();
  if (entries.empty()) {
    m_bNoDatabase = true;
    return false;
  }
  for (const DbEntry& entry : entries) m_lstDbNames.push_back(entry.dbname);
  return true;
}

bool CFerrowick::GetPathInfo() {
  std::string root;
  if (ReadIniKeys(GetModuleDir() + "..\\mysql_path.ini", "mysql", {{"path", &root}})) {
    if (root.empty()) root = "C:\\";
    root = NormalizeDirPath(root);
    m_strMysqlPath = root + "MYSQL\\MySQL Server 5.0\\";
    m_strLogPath = root + "log_data\\";
  } else {
    m_strMysqlPath = GetModuleDir() + "..\\MYSQL\\MySQL Server 5.0\\";
    // Under the program's own folder, not under its parent as MySQL's folder is.
    m_strLogPath = GetModuleDir() + "log_data\\";
  }
  m_strMysqlAdminPath = m_strMysqlPath + "bin\\mysqladmin.exe";
  m_strMysqlDataPath = m_strMysqlPath + "data\\";

  if (!platform::PathExists(m_strMysqlAdminPath)) {
    FW_LOG('E', "m_strMysqlAdminPath(%s) not exists", m_strMysqlAdminPath.c_str());
    return false;
  }
  if (!platform::PathExists(m_strMysqlDataPath)) {
    FW_LOG('E', "MysqlDataPath(%s) not exists", m_strMysqlDataPath.c_str());
    return false;
  }
  return true;
}

void CFerrowick::ReadAdminAccount() {
  m_strMysqlAdminUser.clear();
  m_strMysqlAdminPassword.clear();
  std::string path = GetModuleDir() + "..\\ferrowick.ini";
  if (!platform::PathExists(path)) return;
  // The file holds a password: one that other users can read is not trusted.
  if (!platform::IsPrivateToOwner(path)) {
    FW_LOG('W', "%s can be read by other users, run without the mysqladmin account in it",
           path.c_str());
    return;
  }
  if (ReadIniKeys(path, "mysqladmin",
                  {{"user", &m_strMysqlAdminUser}, {"password", &m_strMysqlAdminPassword}})) {
    FW_LOG('D', "mysqladmin account from %s: user(%s)", path.c_str(), m_strMysqlAdminUser.c_str());
  }
  std::string lockWait;
  std::string serverAnswer;
  std::string parallelCopies;
  ReadIniKeys(path, kCleaningSection,
              {{kLockWaitKey, &lockWait},
               {kServerAnswerKey, &serverAnswer},
               {kParallelCopiesKey, &parallelCopies}});
  ReadLockWait(path, lockWait);
  ReadServerAnswerWait(path, serverAnswer);
  ReadParallelCopies(path, parallelCopies);
}

void CFerrowick::ReadLockWait(const std::string& path, const std::string& value) {
  if (!ReadSeconds(path, kLockWaitKey, value, &m_dbConnInfo.lockWaitSeconds)) return;
  FW_LOG('D', "lock waits end after %u seconds", m_dbConnInfo.lockWaitSeconds);
}

void CFerrowick::ReadServerAnswerWait(const std::string& path, const std::string& value) {
  if (!ReadSeconds(path, kServerAnswerKey, value, &m_dbConnInfo.serverAnswerSeconds)) return;
  FW_LOG('D', "a wait on a server that does not answer ends after %u seconds",
         m_dbConnInfo.serverAnswerSeconds);
}

void CFerrowick::ReadParallelCopies(const std::string& path, const std::string& value) {
  if (value.empty()) return;
  if (!IsAllDigits(value) || value.size() > 2 || std::stoul(value) == 0 ||
      std::stoul(value) > kMaxParallelCopies) {
    FW_LOG('W', "%s: %s=%s is no number of connections from 1 to %u, keep %u", path.c_str(),
           kParallelCopiesKey, value.c_str(), kMaxParallelCopies, m_nParallelCopies);
    return;
  }
  m_nParallelCopies = static_cast<unsigned>(std::stoul(value));
  FW_LOG('D', "the backup and the restore copy %u tables at once", m_nParallelCopies);
}
