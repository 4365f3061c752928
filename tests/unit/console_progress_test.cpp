// The console's progress line: counts, sizes, the estimate of the time left,
// rewriting in place, and silence when it is not enabled.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cleaner/report/console_progress.h"

namespace {

// Returns everything written to the file so far. The flush comes first so that buffered text is
// counted too, and the rewind because writing left the position at the end.
std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  // The character stays an int until it is compared, which keeps a 0xFF byte apart from EOF.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleProgress, ProgressTextCountsAndEstimates) {
  struct Case {
    unsigned done, tables;
    uint64_t bytesDone, bytes;
    double elapsed;
    const char* text;
  };
  // The time left is the elapsed time times the bytes left over the bytes done: 9 GB in 9 hours
  // with 1 GB to go gives 3600 s, shown as "1 h 0 min". With no bytes done there is no rate, hence
  // no estimate in the first row.
  const Case cases[] = {
      {0, 3, 0, 3072, 0, "0/3 tables, 0 B of 3.0 KB"},
      // A quarter of the bytes in 30 s: 90 s left.
      {1, 4, 1 << 20, 4 << 20, 30, "1/4 tables, 1.0 MB of 4.0 MB, about 2 min left"},
      {1, 4, 1 << 20, 4 << 20, 10, "1/4 tables, 1.0 MB of 4.0 MB, about 30 s left"},
      {9, 10, 9ULL << 30, 10ULL << 30, 9 * 3600, "9/10 tables, 9.0 GB of 10.0 GB, about 1 h 0 min left"},
      // Done: nothing left to estimate.
      {2, 2, 512, 512, 4, "2/2 tables, 512 B of 512 B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleProgress::ProgressText(c.done, c.tables, c.bytesDone, c.bytes, c.elapsed),
              c.text);
  }
}

TEST(ConsoleProgress, RewritesItsLineInPlaceAndEndsItBeforeALine) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ConsoleProgress progress(/*enabled=*/true, out);
  progress.Phase("backup");
  progress.StartTables(2, 2048);
  progress.TableDone(1024);
  progress.TableDone(1024);
  progress.Say("done");
  const std::string text = Written(out);
  // The first count follows directly on the heading, so StartTables must write no "0/2" line of
  // its own.
  EXPECT_EQ(text.rfind("== backup\n\r1/2 tables, 1.0 KB of 2.0 KB", 0), 0u) << text;
  EXPECT_NE(text.find("\r2/2 tables, 2.0 KB of 2.0 KB"), std::string::npos) << text;
  // The progress line has no line break at its end, so Say has to write one before its text.
  EXPECT_EQ(text.substr(text.size() - 6), "\ndone\n") << text;
  std::fclose(out);
}

TEST(ConsoleProgress, DisabledWritesNothing) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ConsoleProgress progress(/*enabled=*/false, out);
  progress.Phase("backup");
  progress.StartTables(1, 10);
  progress.TableDone(10);
  progress.Say("summary");
  EXPECT_EQ(Written(out), "");
  std::fclose(out);
}

}  // namespace
