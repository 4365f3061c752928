/*
 * Converts the tables of one schema from one storage engine to another. Both passes build a SQL
 * condition for each day-table prefix or fixed name and hand it to ConvertTables, which lists the
 * matching tables and converts them one at a time. The spaceCheck flag picks the route: through
 * the disk guard, or as a live table. The run flag is tested before each condition and each table,
 * and conversions are counted in the shared run summary. Except for a table that has vanished, the
 * first failure ends the pass.
 */
#include "cleaner/days/day_conversions.h"

#include "cleaner/days/log_date.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "common/run_flag.h"
#include "logging/log.h"

Status DayConversions::ConvertTables(const std::string& sourceEngine,
                                     const std::string& targetEngine, const std::string& schema,
                                     const std::string& prefix, const std::string& extraCondition,
                                     bool byPart, bool spaceCheck) {
  std::string sql = EngineTablesSql(schema, sourceEngine, extraCondition);
  RecordSet records;
  int code = m_pMysql->fetchRecordSet(sql, records);
  if (code != 0) {
    FW_LOG('E', "Covert tables failed! {%d, %s}", code, sql.c_str());
    return Status::Failed(
        FormatString("can't list the %s tables to convert (%d)", sourceEngine.c_str(), code),
        schema);
  }
  const unsigned count = static_cast<unsigned>(records.size());
  for (unsigned i = 0; i < count; ++i) {
    if (!IsTimeValid()) return RunFlagCleared();
    const std::string& table = records[i]["table_name"];
    m_summary.StartTable(schema + "." + table);
    // Tables converted without the space check are the fixed-name tables,
    // which the product writes while it runs.
    const Status converted =
        spaceCheck ? ConvertTableWithSpaceCheck(schema, table, prefix, targetEngine, byPart)
                   : m_pTables->ConvertLiveTable(schema, table, prefix, targetEngine);
    // The entry is closed before the result is looked at, so that a failed or passed-over table
    // does not leave it open.
    m_summary.EndTable();
    // ConvertTableWithSpaceCheck counts its own conversions, because it also answers ok for a
    // table it skipped; counting those here would count some twice and others wrongly.
    if (converted.ok() && !spaceCheck) m_summary.NoteMyisam();
    if (converted.ok()) continue;
    FW_LOG('E', "Convert table@[%u:%u] %s.%s from %s to %s(%s) failed!", i, count, schema.c_str(),
           table.c_str(), sourceEngine.c_str(), targetEngine.c_str(), prefix.c_str());
    // The list was read before the first conversion, so a table may be gone by its turn. The loop
    // then goes on; another failure returns at once and leaves the later tables unconverted.
    if (!PassOverMissingTable(converted)) return converted;
  }
  FW_LOG('T', "Convert tables(%u) in %s to %s and prefix(%s) %s success", count, schema.c_str(),
         targetEngine.c_str(), prefix.c_str(), extraCondition.c_str());
  return Status::Ok();
}

Status DayConversions::ConvertTableWithSpaceCheck(const std::string& schema,
                                                  const std::string& table,
                                                  const std::string& prefix,
                                                  const std::string& targetEngine, bool byPart) {
  if (!m_diskGuard.EnsureSpaceToConvert(schema, table).ok()) {
    FW_LOG('N', "Convert table %s.%s, found disk not avaiable, and not need continue!",
           schema.c_str(), table.c_str());
    // Answering ok lets the caller go on to the next table, which may be small enough to fit.
    // NoteMyisam is not reached, so the skipped table is not counted as converted.
    return Status::Ok();
  }
  const Status converted = m_pTables->ConvertTable(schema, table, prefix, targetEngine, byPart);
  if (converted.ok()) m_summary.NoteMyisam();
  return converted;
}

Status DayConversions::ConvertTablesBeforeLogMid(const std::string& schema,
                                                 const std::string& prefix,
                                                 const std::string& logMidDate) {
  FW_LOG('T', "Start ConvertTablesBeforeLogMid ...");
  if (logMidDate == kNoDate) {
    FW_LOG('W', "LogMid Date is not init! convert nothing!");
    return Status::Ok();
  }
  for (const std::string& dayPrefix : DayTablePrefixes()) {
    if (!IsTimeValid()) return RunFlagCleared();
    // The date itself is excluded: with prefix A and date 20240315, A20240314 is selected and
    // A20240315 keeps its engine.
    std::string condition = DayTablesBeforeCondition(dayPrefix, logMidDate);
    const Status converted = ConvertTables("innodb", "myisam", schema, prefix, condition,
                                           /*byPart=*/true, /*spaceCheck=*/true);
    if (!converted.ok()) {
      FW_LOG('E', "Can't convert table prefix(%s) from innodb to myisam!", dayPrefix.c_str());
      return converted;
    }
  }
  FW_LOG('T', "End ConvertTablesBeforeLogMid ...");
  return Status::Ok();
}

Status DayConversions::ConvertTablesWithoutDate(const std::string& schema,
                                                const std::string& prefix) {
  FW_LOG('T', "Start ConvertTablesWithoutDate ...");
  for (const std::string& fixedName : FixedNameTables()) {
    if (!IsTimeValid()) return RunFlagCleared();
    std::string condition = FixedNameCondition(fixedName);
    // A fixed name that is absent or no longer InnoDB gives an empty list, which ConvertTables
    // answers with ok, so the pass can be repeated.
    const Status converted = ConvertTables("innodb", "myisam", schema, prefix, condition,
                                           /*byPart=*/false, /*spaceCheck=*/false);
    if (!converted.ok()) {
      FW_LOG('E', "Can't convert table fixed name(%s) from innodb to myisam!", fixedName.c_str());
      return converted;
    }
  }
  FW_LOG('T', "End ConvertTablesWithoutDate ...");
  return Status::Ok();
}
