// Tables named by schema and name, kept compact: a run holds every table
// its backup took until it ends, tens of thousands of them.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// A table pair: schema and table name, as the server shows them.
using TableName = std::pair<std::string, std::string>;

// Tables in name order, none twice, found by binary search: a vector holds
// them in two thirds of what a tree's nodes take.
using SortedTableNames = std::vector<TableName>;

// Puts names into name order and removes the repeated ones.
inline void SortTableNames(SortedTableNames& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

// The place of table in names, or names.end().
inline SortedTableNames::const_iterator FindTableName(const SortedTableNames& names,
                                                     const TableName& table) {
  const auto found = std::lower_bound(names.begin(), names.end(), table);
  return found != names.end() && *found == table ? found : names.end();
}
