// The disk space the backup to MyISAM takes at its peak. Copies of the
// tables whose rows live in the shared tablespace pile up: dropping such a
// table gives its space back only when InnoDB's files are deleted. A table
// with a file of its own gives its space back once its copy is made, so of
// those only the ones copied at the same time count: the largest, or the
// largest few when several connections copy at once.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Room left over after the copies: the server's own files and logs grow
// meanwhile too.
constexpr uint64_t kBackupSpareBytes = 64ULL << 20;

// Each copy is taken at one and a half times its table, as the disk guard
// counts a copy; rounded up. rewrittenBytes: the copies written a second
// time at once (each copy is rebuilt under its write lock before its
// source goes, so the largest ones exist twice for a moment).
constexpr uint64_t BackupSpaceNeed(uint64_t sharedBytes, uint64_t largestOwnFileBytes,
                                   uint64_t rewrittenBytes) {
  const uint64_t tables = sharedBytes + largestOwnFileBytes;
  return tables + (tables + 1) / 2 + rewrittenBytes + kBackupSpareBytes;
}

// The bytes of the inFlight largest of sizes (all of them when there are
// fewer): the copies of tables with files of their own that can exist at
// the same time before their sources go.
uint64_t LargestBytesInFlight(std::vector<uint64_t> sizes, unsigned inFlight);

// Whether the table keeps its rows in a file of its own (dataPath: the
// server's data folder, ending in a backslash) instead of in the shared
// tablespace.
bool HasOwnFile(const std::string& dataPath, const std::string& schema, const std::string& table);

// One table the backup copies, with its size in the catalogue.
struct BackupTable {
  std::string schema;
  std::string name;
  uint64_t bytes;
};

// The tables the backup would copy now and the space their copies take.
struct BackupEstimate {
  // A deque: tens of thousands of tables grow it without a doubling copy.
  std::deque<BackupTable> tables;
  // Tables in the shared tablespace, and the largest with a file of its own
  // (the ownInFlight largest together when several are copied at once).
  uint64_t sharedBytes = 0;
  uint64_t largestOwnBytes = 0;
  unsigned ownInFlight = 1;
  // The largest tables of all (ownInFlight of them): their copies are
  // rewritten under the write lock.
  uint64_t rewrittenBytes = 0;
  // BackupSpaceNeed of the two.
  uint64_t need = 0;
};
