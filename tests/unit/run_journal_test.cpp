// The run journal as a later run reads it back from its file.
#include "cleaner/run_journal.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(RunJournalTest, ALaterRunReadsWhatWasNotedAndNothingAfterItIsCleared) {
  TempFolder folder;
  const std::string path = folder.Path("journal.db");
  const struct {
    const char* what;
    bool fresh;
  } steps[] = {{"MySQL started on new files", true}, {"old files about to be set aside", false}};
  for (const auto& step : steps) {
    RunJournal writer(path);
    ASSERT_TRUE(writer.Load());
    ASSERT_TRUE(writer.NoteFreshInnodbFiles(step.fresh)) << step.what;
    ASSERT_TRUE(writer.NoteCopyRows("db", "copy", 42)) << step.what;
    ASSERT_TRUE(writer.Save()) << step.what;

    RunJournal reader(path);
    ASSERT_TRUE(reader.Load()) << step.what;
    EXPECT_EQ(reader.FreshInnodbFiles(), step.fresh) << step.what;
    EXPECT_EQ(reader.CopyRows("db", "copy"), 42) << step.what;
    EXPECT_EQ(reader.CopyRows("db", "other"), -1) << step.what;
    EXPECT_EQ(reader.CopyCount(), 1u) << step.what;
  }

  RunJournal done(path);
  ASSERT_TRUE(done.Load());
  ASSERT_TRUE(done.NoteFreshInnodbFiles(true));
  ASSERT_TRUE(done.Clear());
  RunJournal after(path);
  ASSERT_TRUE(after.Load());
  EXPECT_FALSE(after.FreshInnodbFiles());
  EXPECT_EQ(after.CopyRows("db", "copy"), -1);
}

TEST(RunJournalTest, AFileThatIsNotAJournalIsNotReadAndSaysSo) {
  TempFolder folder;
  const std::string path = folder.Write("journal.db", "not a record store");
  LogCapture log;
  RunJournal journal(path);
  EXPECT_FALSE(journal.Load());
  EXPECT_TRUE(log.Contains("can't be read, move it away to go on without it")) << log.Text();
  EXPECT_FALSE(journal.FreshInnodbFiles());
}

}  // namespace
