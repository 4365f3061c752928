/*
 * Shows progress on the console as one line that is rewritten in place, between ordinary lines of
 * text. StartTables sets the totals and the clock, and must come before the TableDone calls that
 * count against them. TableDone leaves its line open, and Say closes it before printing, so the
 * two never share a line.
 */
#include "cleaner/report/console_progress.h"

#include <cmath>

namespace {

std::string Bytes(uint64_t bytes) {
  const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // Stops at the last unit, so larger values stay in TB; 1536 bytes become "1.5 KB".
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, units[unit]);
  return text;
}

// Minutes are rounded below an hour, so 90 s gives "2 min" and 3599 s gives "60 min". From an hour
// up they are cut off: 7199 s gives "1 h 59 min".
std::string Duration(double seconds) {
  const long long whole = std::llround(seconds);
  if (whole < 60) return std::to_string(whole) + " s";
  if (whole < 3600) return std::to_string((whole + 30) / 60) + " min";
  return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

}  // namespace

void ConsoleProgress::Phase(const std::string& name) { Say("== " + name); }

void ConsoleProgress::StartTables(unsigned count, uint64_t totalBytes) {
  m_nTables = count;
  m_nTablesDone = 0;
  m_nBytes = totalBytes;
  m_nBytesDone = 0;
  m_start = std::chrono::steady_clock::now();
}

void ConsoleProgress::TableDone(uint64_t bytes) {
  ++m_nTablesDone;
  m_nBytesDone += bytes;
  // The counts above are kept even when output is disabled.
  if (!m_bEnabled) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  const std::string text = ProgressText(m_nTablesDone, m_nTables, m_nBytesDone, m_nBytes, elapsed);
  // Spaces wipe what a longer line before it left on the screen.
  const size_t wipe = m_nLineLength > text.size() ? m_nLineLength - text.size() : 0;
  // The carriage return goes back to the start of the line without a new one, and the flush shows
  // text that has no newline yet.
  std::fprintf(m_out, "\r%s%s", text.c_str(), std::string(wipe, ' ').c_str());
  std::fflush(m_out);
  m_bLineOpen = true;
  m_nLineLength = text.size();
}

void ConsoleProgress::Say(const std::string& line) {
  if (!m_bEnabled) return;
  EndProgressLine();
  std::fprintf(m_out, "%s\n", line.c_str());
  std::fflush(m_out);
}

void ConsoleProgress::EndProgressLine() {
  if (!m_bLineOpen) return;
  std::fputc('\n', m_out);
  m_bLineOpen = false;
  // The next progress line starts on an empty row, with nothing to wipe.
  m_nLineLength = 0;
}

std::string ConsoleProgress::ProgressText(unsigned tablesDone, unsigned tables,
                                          uint64_t bytesDone, uint64_t bytes,
                                          double elapsedSeconds) {
  std::string text = std::to_string(tablesDone) + "/" + std::to_string(tables) + " tables, " +
                     Bytes(bytesDone) + " of " + Bytes(bytes);
  // Tables of the catalogue's size 0 still take time: with no byte done the
  // rate says nothing yet.
  if (bytesDone > 0 && bytesDone < bytes) {
    // Assumes the rest goes at the average rate so far: 100 of 400 bytes in 30 s leaves 30 * 300 /
    // 100 = 90 s, shown as "about 2 min left".
    const double left =
        elapsedSeconds * static_cast<double>(bytes - bytesDone) / static_cast<double>(bytesDone);
    text += ", about " + Duration(left) + " left";
  }
  return text;
}
