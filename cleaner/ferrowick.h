// The cleaner: everything the phases of one InnoDB cleaning share, and the
// phases themselves (one source file per group of phases).
#pragma once

#include <list>
#include <string>
#include <vector>

#include "cleaner/disk_meter.h"
#include "db/mysql_base.h"

// Table-name prefixes of the conversions: an interrupted per-table conversion
// leaves "totmpmyisam" + name, the backup keeps "tobakmyisam" + name.
constexpr const char kTempCopyPrefix[] = "totmpmyisam";
constexpr const char kBackupPrefix[] = "tobakmyisam";

// Result of TableExists: the query can fail, and "unknown" must never be
// taken for "absent".
enum class TableState { kPresent, kAbsent, kUnknown };

class CFerrowick {
 public:
  CFerrowick();
  virtual ~CFerrowick();
  CFerrowick(const CFerrowick&) = delete;
  CFerrowick& operator=(const CFerrowick&) = delete;

  // The whole cleaning, phase by phase; false at the first phase that fails.
  bool CleanInnodb();
  // True when the database-information file declares no database: the run
  // then ends with exit code 0, touching nothing.
  bool NoDatabaseDeclared() const { return m_bNoDatabase; }

  // Initialisation.
  bool Initialize();
  bool GetDbInfo();
  bool GetPathInfo();

  // Service control and MySQL restart.
  bool StopMysqlDepends();
  bool StartMysqlDepends();
  bool StopMysql();
  bool StartMysqlDataRebuild();
  bool WaitMysqlDataRebuild();

  // Log date discovery.
  std::list<std::string> QueryFirstColumn(const std::string& sql,
                                          std::string (*transform)(const std::string&) = nullptr);
  std::string GetUpdateDate();
  std::string EarliestLogMidDate();
  std::string EarliestMidTUA4HDate();
  std::string FindLogMidDate(const std::string& db, const std::string& firstPrefix,
                             const std::string& secondPrefix);
  std::string GetFirstDay(const std::string& db);

  // Obsolete table removal.
  bool DropFixedTables(const std::string& db, const std::vector<std::string>& names);
  bool DropListedTables(const std::string& query, const std::string& db);
  bool DropTablesNoUse(const std::string& db);
  bool DropTablesBefore3_2(const std::string& db, const std::string& updateDate);

  // Table copy primitives.
  bool DropTable(const std::string& schema, const std::string& table);
  bool CreateTableLike(const std::string& schema, const std::string& source,
                       const std::string& destination, const std::string& engine);
  bool InsertTableData(const std::string& schema, const std::string& source,
                       const std::string& destination);
  bool InsertTableDataByPart(const std::string& schema, const std::string& source,
                             const std::string& destination);
  bool RenameTable(const std::string& schema, const std::string& oldName,
                   const std::string& newName);
  // The destination made like the source with the engine and filled with its
  // rows; true only when it holds as many rows as the source. On failure
  // the destination is dropped and the source left as it was.
  bool CopyTable(const std::string& schema, const std::string& source,
                 const std::string& destination, const std::string& engine, bool byPart);
  bool CopyAndDropTable(const std::string& schema, const std::string& source,
                        const std::string& destination, const std::string& engine, bool byPart);
  bool ConvertTable(const std::string& schema, const std::string& table,
                    const std::string& prefix, const std::string& engine, bool byPart);

  // Engine conversion passes.
  TableState TableExists(const std::string& schema, const std::string& table);
  bool RecoverLastTimeTables(const std::string& prefix);
  bool CopyAndDropAllTables(const std::string& targetEngine, const std::string& prefix,
                            const std::string& sourceEngine, bool restore);
  bool ConvertTables(const std::string& sourceEngine, const std::string& targetEngine,
                     const std::string& schema, const std::string& prefix,
                     const std::string& extraCondition, bool byPart, bool spaceCheck);
  bool ConvertTableWithSpaceCheck(const std::string& schema, const std::string& table,
                                  const std::string& prefix, const std::string& targetEngine,
                                  bool byPart);
  bool ConvertTablesBeforeLogMid(const std::string& schema, const std::string& prefix,
                                 const std::string& logMidDate);
  bool ConvertTablesWithoutDate(const std::string& schema, const std::string& prefix);

  // Disk space guard and day purge.
  int DiskUsePercentAfter(const std::string& folder, long long addKb);
  bool WouldFillDisk(const std::string& filePath, float factor);
  bool DeleteDayAttachments(const std::string& db, const std::string& strDate);
  bool DeleteDayLogTableFolder(const std::string& db, const std::string& day);
  bool EnsureSpaceToConvert(const std::string& db, const std::string& table);

  // InnoDB data file removal.
  bool CleanMysqlData();

 protected:
  CMysqlBase* m_pMysql = nullptr;
  DbConnInfo m_dbConnInfo;
  std::list<std::string> m_lstDbNames;
  std::string m_strDbInfoPath;
  std::string m_strLogPath;
  std::string m_strMysqlDataPath;
  std::string m_strMysqlPath;
  std::string m_strMysqlAdminPath;
  std::string m_strUpdateDate = "00000000";
  std::string m_strAttachPath;
  std::string m_strMysqlAdminUser;
  std::string m_strMysqlAdminPassword;

  bool m_bNoDatabase = false;
  // Where disk space is measured; tests put a scripted meter here.
  DiskMeter* m_pDiskMeter;

 private:
  // The mysqladmin account from "..\ferrowick.ini" beside the program
  // (section "mysqladmin", keys "user" and "password"); empty when the file
  // or a key is missing, or when other users can read the file.
  void ReadAdminAccount();
};
