/*
 * Decides whether a table's converted copy fits on the data folder's disk, and purges older days
 * of the same database when that makes room. EnsureSpaceToConvert sizes the table, measures the
 * disk and, if the copy would fill it, gathers the earlier days into a snapshot from which
 * ChoosePurges picks. The chosen days are then purged one at a time, with the catalogue and the
 * disk read again after each, and the work stops as soon as the copy fits or a purge falls short
 * of what was expected.
 */
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cleaner/guard/disk_guard.h"

#include "cleaner/guard/day_files.h"
#include "cleaner/guard/disk_fill.h"
#include "cleaner/days/log_date.h"
#include "cleaner/guard/purge_policy.h"
#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "common/process_ops.h"
#include "db/sql_quote.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {

// The folder's disk in KB; false after an E line when it cannot be measured.
bool MeasureDiskKb(DiskMeter& meter, const std::string& folder, long long* freeKb,
                   long long* totalKb) {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  unsigned error = 0;
  if (!meter.Measure(folder, &freeBytes, &totalBytes, &error)) {
    FW_LOG('E', "GetDiskFreeSpaceEx(%s) failed(%u)", folder.c_str(), error);
    return false;
  }
  *freeKb = static_cast<long long>(freeBytes >> 10);
  *totalKb = static_cast<long long>(totalBytes >> 10);
  // DiskUsePercent divides by the total, so a disk under 1 KB is refused here.
  if (*totalKb <= 0) {
    FW_LOG('E', "GetDiskFreeSpaceEx(%s) gave a disk without size", folder.c_str());
    return false;
  }
  return true;
}

// True, after an E line, when a disk percent in use after adding addKb for
// the file is too full; a disk not measured (-1) is not.
bool ReportFull(const std::string& filePath, long long addKb, int percent) {
  if (percent >= kFullDiskPercent) {
    FW_LOG('E', "after add(%lld) for file %s is (%d%%), will fail!", addKb, filePath.c_str(),
           percent);
    return true;
  }
  FW_LOG('D', "after add(%lld) for file %s is (%d%%)!", addKb, filePath.c_str(), percent);
  return false;
}

}  // namespace

int DiskGuard::DiskUsePercentAfter(const std::string& folder, long long addKb,
                                    long long* freeKbOut) {
  long long freeKb = 0;
  long long totalKb = 0;
  if (!MeasureDiskKb(*m_pDiskMeter, folder, &freeKb, &totalKb)) return -1;
  // Written only after a successful measurement; otherwise the caller's value stays as it was.
  if (freeKbOut != nullptr) *freeKbOut = freeKb;
  return DiskUsePercent(freeKb, totalKb, addKb);
}

bool DiskGuard::WouldFillDisk(const std::string& filePath, long long sizeKb, float factor,
                               long long* freeKb) {
  const std::string folder = SplitAtLastChar(filePath, '\\', SPLIT_KEEP_SEPARATOR | SPLIT_HEAD);
  // For a table of 1000 KB and a factor of 1.5, 1500 KB are added to the disk's use.
  const long long addKb = static_cast<long long>(sizeKb * factor);
  return ReportFull(filePath, addKb, DiskUsePercentAfter(folder, addKb, freeKb));
}

long long DiskGuard::TableSizeKb(const std::string& db, const std::string& table,
                                  const std::string& filePath) {
  const int64_t bytes = platform::FileSize(filePath);
  // Only -1 leads to the catalogue; an empty file is a valid size of 0 KB.
  if (bytes != -1) return static_cast<long long>(bytes >> 10);
  // A table without a file of its own lives in the shared tablespace: the
  // catalogue knows its size.
  const std::string sql = FormatString(
      "select data_length + index_length as size from information_schema.tables where "
      "table_schema='%s' and table_name='%s'",
      m_pMysql->escape(db).c_str(), m_pMysql->escape(table).c_str());
  RecordSet records;
  // The order matters: the row is looked at only once the query has succeeded and returned one,
  // and the digits are checked because std::stoll throws on text that is no number.
  if (m_pMysql->fetchRecordSet(sql, records) != 0 || records.empty() ||
      !IsAllDigits(records[0]["size"])) {
    FW_LOG('E', "file size of %s can't be open, nor the size of %s.%s read!", filePath.c_str(),
           db.c_str(), table.c_str());
    return -1;
  }
  return std::stoll(records[0]["size"]) >> 10;
}

// Ok means the copy may start, at once or after purges. Every other outcome is NothingToDo with
// its reason, and days purged before such a stop stay purged.
Status DiskGuard::EnsureSpaceToConvert(const std::string& db, const std::string& table) {
  // A copy is started only with room for it: on a full disk MyISAM waits
  // for space without end.
  const std::string date = DateSuffix(table);
  const bool dayTable = IsLogDate(date);
  // Only logged: a table without a log date may still be converted if there is room, but no day is
  // ever purged for it.
  if (!dayTable) FW_LOG('E', "table(%s) is not a yqlog date table %s", table.c_str(), date.c_str());
  const std::string name = db + "." + table;
  // Every way the copy can't be made room for leaves the table as it is.
  const auto stays = [&name](const std::string& why) { return Status::NothingToDo(why, name); };
  const std::string strDBFilePath = m_strMysqlDataPath + db + "\\" + table + ".ibd";
  FW_LOG('D', "strDBFilePath = %s", strDBFilePath.c_str());

  const long long sizeKb = TableSizeKb(db, table, strDBFilePath);
  if (sizeKb < 0) return stays("the table can't be sized");
  const std::string folder =
      SplitAtLastChar(strDBFilePath, '\\', SPLIT_KEEP_SEPARATOR | SPLIT_HEAD);
  // The same product as in WouldFillDisk, so the checks after each purge apply the measure used
  // here.
  const long long addKb = static_cast<long long>(sizeKb * kGrowthFactor);

  PurgeSnapshot snapshot;
  snapshot.tableDay = dayTable ? date : std::string();
  snapshot.tableKb = sizeKb;
  snapshot.measured = MeasureDiskKb(*m_pDiskMeter, folder, &snapshot.freeKb, &snapshot.totalKb);
  // Without figures for the disk there is nothing to weigh, so the table stays before any day is
  // considered.
  if (!snapshot.measured) {
    FW_LOG('E', "the disk of %s can't be measured, don't convert table %s.%s", folder.c_str(),
           db.c_str(), table.c_str());
    return stays("the disk of " + folder + " can't be measured");
  }
  // On a disk of 100000 KB, a 1000 KB table adds 1500. With 3500 KB free, 2% would be left, giving
  // 98, and the copy fits; with 2900 free, 1.4% is left and rounds to 1, giving 99, which is too
  // full.
  const int percent = DiskUsePercent(snapshot.freeKb, snapshot.totalKb, addKb);
  if (!ReportFull(strDBFilePath, addKb, percent)) {
    FW_LOG('D', "Space is available to convert table of %s.%s", db.c_str(), table.c_str());
    return Status::Ok();
  }
  FW_LOG('E', "Warning, no space to convert table %s:%s when check %s", db.c_str(), table.c_str(),
         strDBFilePath.c_str());
  if (!dayTable) return stays("no room for its copy, and it is no day table");

  // Every purge is decided before the first one, from the disk space the
  // days' tables give back.
  bool listed = false;
  // The set puts the days in order and drops repeats, as one day can have several tables; the
  // order is what lets ReadPurgeCandidates stop at the table's day.
  std::set<std::string> days;
  for (const std::string& day :
       m_logDates.QueryFirstColumn(FirstDayTablesSql(db), ExtractTableDate, &listed)) {
    if (IsLogDate(day)) days.insert(day);
  }
  const std::string first = days.empty() ? std::string() : *days.begin();
  // A table dated the same as the first day passes this test, but then no day before it is found
  // to be a candidate.
  if (!listed || days.empty() || date < first) {
    FW_LOG('E', "Can't retrieve first days(%s) or is bigger than current table(%s)",
           first.c_str(), date.c_str());
    return stays("the first days of the database can't be read, or none is before the table's");
  }
  std::vector<std::vector<std::string>> dayTables;
  if (!ReadPurgeCandidates(*m_pMysql, m_strMysqlDataPath, db, days, date, &snapshot.days,
                           &dayTables)) {
    return stays("the days before the table's can't be sized");
  }
  const PurgeChoice choice = ChoosePurges(snapshot);
  // Nothing has been deleted up to here, so a choice of no days leaves the database whole.
  if (choice.days.empty()) {
    FW_LOG('E',
           "purging the days before %s can't make room (%lld KB free), purge nothing and "
           "don't convert table %s.%s!",
           date.c_str(), snapshot.freeKb, db.c_str(), table.c_str());
    return stays("purging the days before " + date + " can't make room");
  }

  // The baseline for the first purge; it moves on after each day, so every purge is judged by its
  // own gain and not by the sum.
  long long freeKbBefore = snapshot.freeKb;
  for (size_t i = 0; i < choice.days.size(); ++i) {
    const PurgeCandidate& day = choice.days[i];
    // The first round's warning was already logged before the days were listed.
    if (i > 0) {
      FW_LOG('E', "Warning, no space to convert table %s:%s when check %s", db.c_str(),
             table.c_str(), strDBFilePath.c_str());
    }
    FW_LOG('D',
           "start delete attachments and tables of firstday(%s), prepare space for "
           "currentday(%s)!",
           day.day.c_str(), date.c_str());
    m_dayFolders.DeleteDayAttachments(db, day.day);
    // The same selection that ReadDayFiles used, so the tables dropped are those whose files were
    // counted in freedKb.
    m_obsoleteTables.DropListedTables(DayTablesSql(db, day.day), db);
    m_dayFolders.DeleteDayLogTableFolder(db, day.day);
    // Counted before the checks below, so a day whose purge then stops the work is in the summary
    // too.
    m_summary.NotePurgedDay();

    // Read afresh from the database. A first day no later than the one just purged shows that
    // tables of it, or of an earlier day, remain; with no dated table left, the test is passed
    // over.
    const std::string firstNow = m_logDates.GetFirstDay(db);
    if (IsLogDate(firstNow) && firstNow <= day.day) {
      // The day's tables are still there: the plan no longer holds.
      FW_LOG('E',
             "first day(%s) is still there after purging day(%s), stop purging and don't "
             "convert table %s.%s!",
             firstNow.c_str(), day.day.c_str(), db.c_str(), table.c_str());
      return stays("day " + firstNow + " is still there after the purge of day " + day.day);
    }
    long long freeKb = -1;
    // Asked before the gain is compared: once the copy fits, it no longer matters if the day gave
    // back less than expected.
    if (!WouldFillDisk(strDBFilePath, sizeKb, kGrowthFactor, &freeKb)) {
      FW_LOG('D', "Space is available to convert table of %s.%s", db.c_str(), table.c_str());
      return Status::Ok();
    }
    if (freeKb <= freeKbBefore) {
      FW_LOG('E',
             "purging day(%s) freed no space (%lld KB free before, %lld after), stop purging "
             "and don't convert table %s.%s!",
             day.day.c_str(), freeKbBefore, freeKb, db.c_str(), table.c_str());
      return stays("purging day " + day.day + " freed no space");
    }
    // If 5000 KB were expected and the free space went from 2000 to 6000, the gain of 4000 stops
    // the work before another day is lost.
    if (freeKb - freeKbBefore < day.freedKb) {
      // The rest of the purges counted on this day's space.
      FW_LOG('E',
             "purging day(%s) freed %lld KB of the %lld KB expected, stop purging and don't "
             "convert table %s.%s!",
             day.day.c_str(), freeKb - freeKbBefore, day.freedKb, db.c_str(), table.c_str());
      return stays("purging day " + day.day + " freed less space than its tables hold");
    }
    freeKbBefore = freeKb;
  }
  // Reached when every chosen day gave back at least its expected space and the copy would still
  // fill the disk.
  FW_LOG('E', "the copy still does not fit after purging day(%s), don't convert table %s.%s!",
         choice.days.back().day.c_str(), db.c_str(), table.c_str());
  return stays("the copy still does not fit after purging day " + choice.days.back().day);
}
