// What a person at the console sees while a run works: each phase as it
// begins and, while tables are copied, the tables and bytes done of the
// total with an estimate of the time left, rewritten in place. Nothing of it
// goes into the log. Silent when it is not enabled: the product's web
// interface starts the program with its output going elsewhere, where a pipe
// nobody reads could stall a run while MySQL is stopped.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ConsoleProgress {
 public:
  // Writes to out only when enabled.
  ConsoleProgress(bool enabled, std::FILE* out) : m_bEnabled(enabled), m_out(out) {}

  bool Enabled() const { return m_bEnabled; }
  // "== name" on a line of its own.
  void Phase(const std::string& name);
  // Starts counting tables toward count tables of totalBytes in all.
  void StartTables(unsigned count, uint64_t totalBytes);
  // One more table done, of the given size.
  void TableDone(uint64_t bytes);
  // A line of its own, after any progress line.
  void Say(const std::string& line);

  // "3/10 tables, 1.5 MB of 4.0 MB, about 2 min left" for the counts after
  // elapsedSeconds; the time left is left out until a byte is done.
  static std::string ProgressText(unsigned tablesDone, unsigned tables, uint64_t bytesDone,
                                  uint64_t bytes, double elapsedSeconds);

 private:
  // Ends the line being rewritten, if one is.
  void EndProgressLine();

  bool m_bEnabled;
  std::FILE* m_out;
  bool m_bLineOpen = false;
  size_t m_nLineLength = 0;
  unsigned m_nTables = 0;
  unsigned m_nTablesDone = 0;
  uint64_t m_nBytes = 0;
  uint64_t m_nBytesDone = 0;
  std::chrono::steady_clock::time_point m_start;
};
