#include "cleaner/mover/spare_copies.h"

#include <deque>
#include <vector>

#include "cleaner/days/table_selection.h"
#include "cleaner/mover/server_wide_pass.h"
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
  std::deque<ListedTable> copies;
  const auto keep = [&copies](RecordRow& row) {
    copies.push_back({std::move(row["table_schema"]), std::move(row["table_name"]), 0});
  };
  if (db.fetchRows(sql, keep) != 0) {
    FW_LOG('E', "can't list the spare copies {%s}", db.getLastError().c_str());
    return Status::Failed("the spare copies can't be listed", sql);
  }
  std::vector<BatchTable> batch;
  unsigned listed = 0;
  unsigned left = 0;
  std::string firstLeft;
  for (const ListedTable& copy : copies) {
    const std::string table = StripAffix(prefix, copy.name, STRIP_HEAD);
    // The name match ignores case, the prefix removal does not: a name
    // whose prefix differs in case is no copy of ours.
    if (table.empty() || table == copy.name) continue;
    const TableState state = tables.TableExists(copy.schema, table);
    ++listed;
    if (state != TableState::kPresent) {
      FW_LOG('E', "%s.%s stays: %s", copy.schema.c_str(), copy.name.c_str(),
             state == TableState::kAbsent
                 ? "its own table is gone, so its rows may be found nowhere else"
                 : "can't tell whether its own table exists");
      if (firstLeft.empty()) firstLeft = copy.schema + "." + copy.name;
      ++left;
      continue;
    }
    batch.push_back({copy.schema, copy.name, std::string()});
    if (batch.size() == kCopiesPerDrop) left += DropBatch(tables, batch, &firstLeft);
  }
  left += DropBatch(tables, batch, &firstLeft);
  FW_LOG('I', "%u spare backup copies dropped, %u left", listed - left, left);
  if (left == 0) return Status::Ok();
  return Status::Failed(std::to_string(left) + " spare backup copies are left", firstLeft);
}
