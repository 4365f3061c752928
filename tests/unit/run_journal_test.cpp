// The run journal as a later run reads it back from its file.
#include "cleaner/mover/run_journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "config/dbcfg.h"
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

  RunJournal restored(path);
  ASSERT_TRUE(restored.Load());
  EXPECT_FALSE(restored.SpareCopies());
  ASSERT_TRUE(restored.NoteSpareCopies());
  RunJournal killed(path);
  ASSERT_TRUE(killed.Load());
  EXPECT_TRUE(killed.SpareCopies());
  EXPECT_EQ(killed.CopyRows("db", "copy"), 42);

  RunJournal done(path);
  ASSERT_TRUE(done.Load());
  ASSERT_TRUE(done.NoteFreshInnodbFiles(true));
  ASSERT_TRUE(done.Clear());
  RunJournal after(path);
  ASSERT_TRUE(after.Load());
  EXPECT_FALSE(after.FreshInnodbFiles());
  EXPECT_FALSE(after.SpareCopies());
  EXPECT_EQ(after.CopyRows("db", "copy"), -1);
}

// A table noted as carried is known, with its definition, to every run
// after it until it is forgotten; the copies' counts do not count it.
TEST(RunJournalTest, ACarriedTableIsKnownToTheNextRunUntilItIsForgotten) {
  TempFolder folder;
  const std::string path = folder.Path("journal.db");
  const std::string definition = "CREATE TABLE `gtid_slave_pos` (\n  `domain_id` int\n) 'x'";
  {
    RunJournal writer(path);
    ASSERT_TRUE(writer.Load());
    ASSERT_TRUE(writer.NoteCarriedTable("gtid_slave_pos", definition));
    ASSERT_TRUE(writer.NoteCarriedTable("innodb_table_stats", "CREATE TABLE t"));
    ASSERT_TRUE(writer.NoteCopyRows("db", "copy", 42));
  }
  RunJournal reader(path);
  ASSERT_TRUE(reader.Load());
  const std::map<std::string, std::string> expected = {
      {"gtid_slave_pos", definition}, {"innodb_table_stats", "CREATE TABLE t"}};
  EXPECT_EQ(reader.CarriedTables(), expected);
  EXPECT_EQ(reader.CopyCount(), 1u);
  ASSERT_TRUE(reader.KeepCopyRowsOf({}));
  ASSERT_TRUE(reader.ForgetCarriedTable("innodb_table_stats"));

  RunJournal later(path);
  ASSERT_TRUE(later.Load());
  EXPECT_EQ(later.CarriedTables(),
            (std::map<std::string, std::string>{{"gtid_slave_pos", definition}}));
  ASSERT_TRUE(later.Clear());
  RunJournal cleared(path);
  ASSERT_TRUE(cleared.Load());
  EXPECT_TRUE(cleared.CarriedTables().empty());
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

// A count must be on disk before the copy's source goes, without waiting
// for the journal to be written whole: a run killed right after it still
// finds it. A line the crash cut short is no count.
TEST(RunJournalTest, ACountIsThereAfterACrashBeforeTheJournalWasWritten) {
  TempFolder folder;
  const std::string path = folder.Path("journal.db");
  {
    RunJournal writer(path);
    ASSERT_TRUE(writer.Load());
    ASSERT_TRUE(writer.NoteCopyRows("db", "copy", 42));
    // A batch's counts, noted together.
    ASSERT_TRUE(writer.NoteCopyRows({{"new\nline", "tab\tcopy", 7}, {"db", "copy", 43}}));
  }
  std::ofstream(path + ".counts", std::ios::app) << "726f777309";

  RunJournal reader(path);
  ASSERT_TRUE(reader.Load());
  EXPECT_EQ(reader.CopyRows("db", "copy"), 43);
  EXPECT_EQ(reader.CopyRows("new\nline", "tab\tcopy"), 7);
  EXPECT_EQ(reader.CopyCount(), 2u);

  // Written whole, then forgotten: nothing is read back.
  ASSERT_TRUE(reader.Save());
  RunJournal saved(path);
  ASSERT_TRUE(saved.Load());
  EXPECT_EQ(saved.CopyRows("db", "copy"), 43);
  ASSERT_TRUE(saved.NoteCopyRows("db", "later", 5));
  ASSERT_TRUE(saved.Clear());
  RunJournal cleared(path);
  ASSERT_TRUE(cleared.Load());
  EXPECT_EQ(cleared.CopyCount(), 0u);
}

// Counts of copies that are gone (an earlier run's, whose tables went back)
// would make a new copy of the same name look damaged.
TEST(RunJournalTest, CountsOfCopiesNoLongerThereAreForgotten) {
  TempFolder folder;
  const std::string path = folder.Path("journal.db");
  RunJournal writer(path);
  ASSERT_TRUE(writer.Load());
  ASSERT_TRUE(writer.NoteCopyRows("db", "kept", 3));
  ASSERT_TRUE(writer.NoteCopyRows("db", "gone", 9));
  ASSERT_TRUE(writer.KeepCopyRowsOf({{"db", "kept"}, {"db", "never counted"}}));

  RunJournal reader(path);
  ASSERT_TRUE(reader.Load());
  EXPECT_EQ(reader.CopyRows("db", "kept"), 3);
  EXPECT_EQ(reader.CopyRows("db", "gone"), -1);
  EXPECT_EQ(reader.CopyCount(), 1u);
}

// A journal an earlier version wrote kept the counts in its record store:
// they reach the file of counts before the store is written without them.
TEST(RunJournalTest, CountsAStoreHeldAreKeptWhenTheStoreIsWrittenWithoutThem) {
  TempFolder folder;
  const std::string path = folder.Path("journal.db");
  {
    dbcfg store;
    ASSERT_TRUE(store.SetValue("rows\tdb\tkept", "42"));
    ASSERT_TRUE(store.SetValue("rows\tdb\tgone", "9"));
    ASSERT_TRUE(store.Write(path));
  }
  const struct {
    const char* what;
    bool (*write)(RunJournal&);
  } writes[] = {
      {"another entry noted", [](RunJournal& j) { return j.NoteFreshInnodbFiles(true); }},
      {"counts forgotten", [](RunJournal& j) { return j.KeepCopyRowsOf({{"db", "kept"}}); }},
  };
  for (const auto& write : writes) {
    TempFolder copyFolder;
    const std::string copy = copyFolder.Path("journal.db");
    {
      dbcfg store;
      ASSERT_TRUE(store.Read(path));
      ASSERT_TRUE(store.Write(copy));
    }
    RunJournal writer(copy);
    ASSERT_TRUE(writer.Load()) << write.what;
    EXPECT_EQ(writer.CopyRows("db", "kept"), 42) << write.what;
    ASSERT_TRUE(write.write(writer)) << write.what;

    dbcfg written;
    ASSERT_TRUE(written.Read(copy)) << write.what;
    for (const auto& entry : written.Entries()) EXPECT_NE(entry.first.rfind("rows", 0), 0u);
    RunJournal reader(copy);
    ASSERT_TRUE(reader.Load()) << write.what;
    EXPECT_EQ(reader.CopyRows("db", "kept"), 42) << write.what;
  }
}

}  // namespace
