#include "cleaner/mover/spare_copies.h"

#include <string>
#include <vector>

#include "cleaner/days/table_selection.h"
#include "common/commonfunc.h"
#include "logging/log.h"

namespace {

// As many as a batch of the restore drops in one statement.
constexpr size_t kCopiesPerDrop = 32;

// Drops the batch in one statement; how many of it are left, the first
// of them in firstLeft when it is still empty.
unsigned DropBatch(CTableOps& tables, std::vector<BatchTable>& batch, std::string* firstLeft) {
  if (batch.empty()) return 0;
  std::vector<BatchTable*> drops;
  for (BatchTable& copy : batch) drops.push_back(&copy);
  tables.DropSources(drops);
  unsigned left = 0;
  for (const BatchTable& copy : batch) {
    if (copy.outcome.ok()) continue;
    FW_LOG('E', "the spare copy %s.%s can't be dropped (%s)", copy.schema.c_str(),
           copy.source.c_str(), copy.outcome.message.c_str());
    if (firstLeft->empty()) *firstLeft = copy.schema + "." + copy.source;
    ++left;
  }
  batch.clear();
  return left;
}

}  // namespace

Status DropSpareCopies(CMysqlBase& db, CTableOps& tables, const std::string& prefix) {
  const std::string sql = PrefixedTablesSql(prefix);
  // Each copy's schema and name, each ended by a zero byte: tens of
  // thousands of copies held as two strings each would take three times
  // as much, at the run's end where it holds the most.
  std::string listed;
  const auto keep = [&listed](RecordRow& row) {
    listed.append(row["table_schema"]).push_back('\0');
    listed.append(row["table_name"]).push_back('\0');
  };
  if (db.fetchRows(sql, keep) != 0) {
    FW_LOG('E', "can't list the spare copies {%s}", db.getLastError().c_str());
    return Status::Failed("the spare copies can't be listed", sql);
  }
  std::vector<BatchTable> batch;
  unsigned copies = 0;
  unsigned left = 0;
  std::string firstLeft;
  for (size_t at = 0; at < listed.size();) {
    const std::string schema(listed.c_str() + at);
    at += schema.size() + 1;
    const std::string name(listed.c_str() + at);
    at += name.size() + 1;
    const std::string table = StripAffix(prefix, name, STRIP_HEAD);
    // The name match ignores case, the prefix removal does not: a name
    // whose prefix differs in case is no copy of ours.
    if (table.empty() || table == name) continue;
    const TableState state = tables.TableExists(schema, table);
    ++copies;
    if (state != TableState::kPresent) {
      FW_LOG('E', "%s.%s stays: %s", schema.c_str(), name.c_str(),
             state == TableState::kAbsent
                 ? "its own table is gone, so its rows may be found nowhere else"
                 : "can't tell whether its own table exists");
      if (firstLeft.empty()) firstLeft = schema + "." + name;
      ++left;
      continue;
    }
    batch.push_back({schema, name, std::string()});
    if (batch.size() == kCopiesPerDrop) left += DropBatch(tables, batch, &firstLeft);
  }
  left += DropBatch(tables, batch, &firstLeft);
  FW_LOG('I', "%u spare backup copies dropped, %u left", copies - left, left);
  if (left == 0) return Status::Ok();
  return Status::Failed(std::to_string(left) + " spare backup copies are left", firstLeft);
}
