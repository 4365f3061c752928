// One server-wide pass of the backup or the restore over its listed tables,
// shared by every connection that moves them.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <utility>

// A listed table: its schema, its name and its size in the catalogue.
struct ListedTable {
  std::string schema;
  std::string name;
  uint64_t bytes = 0;
};

struct ServerWidePass {
  // Read only while tables are moved. A deque: a long list grows without
  // the doubling copy of a vector.
  std::deque<ListedTable> tables;
  std::string targetEngine;
  std::string prefix;
  bool restore = false;
  // Tables passed over because they went missing meanwhile.
  std::set<std::pair<std::string, std::string>> damaged;
  // Restore only: tables that failed while the others still went back.
  unsigned failed = 0;
};
