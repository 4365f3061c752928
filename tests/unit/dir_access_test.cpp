// The folder walker and its two collectors, on temporary folder trees.
// Paths are handed over with backslashes, as the program speaks them.
#include "cleaner/data_folder/dir_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cleaner/innodb_files/shared_files.h"
#include "cleaner/innodb_files/per_table_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

// Folder listings come in no guaranteed order, so both sides of a comparison are sorted; the copy
// leaves the caller's list alone.
std::vector<std::string> Sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

// Gives each test a fresh folder tree and a log of its own, so message counts start from zero.
class WalkerTest : public ::testing::Test {
 protected:
  // Creates an empty file, with its folders.
  void Touch(const std::string& relative) const {
    fs::create_directories((root_ / relative).parent_path());
    // The file gets the single byte 'x'. The stream is a temporary, so the file is closed when the
    // statement ends, before a walker lists it.
    std::ofstream(root_ / relative).put('x');
  }
  bool Exists(const std::string& relative) const { return fs::exists(root_ / relative); }
  // The program's form of a path under the root ("" gives the root itself,
  // without a trailing separator).
  std::string Win(const std::string& relative = "") const {
    std::string path = WindowsPath(root_.string());
    return relative.empty() ? path : path + "\\" + WindowsPath(relative);
  }

  TempFolder folder_;
  // Initialised from folder_, and members are built in the order they are declared, so folder_ has
  // to stay above this line.
  const fs::path& root_ = folder_.root();
  LogCapture log_;
};

// Records every visit as "<path>@<depth>".
class RecordingWalker : public IDirAccess {
 public:
  // Answering true keeps the listing going, so the record shows what the depth rule alone lets
  // through.
  bool OnDirectory(const std::string& path, const std::string&, int depth) override {
    visits.push_back(path + "@" + std::to_string(depth));
    return true;
  }
  bool OnFile(const std::string& path, const std::string&, int depth) override {
    visits.push_back(path + "@" + std::to_string(depth));
    return true;
  }
  // Nothing clears the list between walks, so the tests make a new walker for each one.
  std::vector<std::string> visits;
};

// Visits receive the depth already lowered by one, and a folder is entered unless that number is
// 0. From 2, "sub" is seen at 1 and entered, while "sub/deeper" is seen at 0 and only reported.
// From 0 the count starts at -1 and moves away from 0, so the walk has no limit.
TEST_F(WalkerTest, DepthLimitsWhichFoldersAreEntered) {
  Touch("a.txt");
  Touch("sub/b.txt");
  Touch("sub/deeper/c.txt");
  Touch("sub/deeper/deepest/d.txt");
  struct Case {
    int depth;
    std::vector<std::pair<std::string, int>> visits;  // relative path, depth passed on
  };
  const Case cases[] = {
      {1, {{"a.txt", 0}, {"sub", 0}}},
      {2, {{"a.txt", 1}, {"sub", 1}, {"sub/b.txt", 0}, {"sub/deeper", 0}}},
      {0,
       {{"a.txt", -1},
        {"sub", -1},
        {"sub/b.txt", -2},
        {"sub/deeper", -2},
        {"sub/deeper/c.txt", -3},
        {"sub/deeper/deepest", -3},
        {"sub/deeper/deepest/d.txt", -4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    std::vector<std::string> expected;
    for (const auto& visit : c.visits) {
      expected.push_back(Win(visit.first) + "@" + std::to_string(visit.second));
    }
    RecordingWalker walker;
    EXPECT_TRUE(walker.Walk(Win(), c.depth));
    EXPECT_EQ(Sorted(walker.visits), Sorted(expected));
  }
}

// The folder may end in a separator or in a "\*" pattern; neither may show up as a doubled
// separator or a star in the child's path. A closing "/" is kept as given, not turned into a
// backslash.
TEST_F(WalkerTest, ChildPathsFollowTheFolderAsGiven) {
  Touch("f.txt");
  const struct {
    std::string folder;
    std::string child;
  } cases[] = {
      {Win(), Win("f.txt")},
      {Win() + "\\", Win("f.txt")},
      {Win() + "\\*", Win("f.txt")},
      {Win() + "/", Win() + "/f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    RecordingWalker walker;
    EXPECT_TRUE(walker.Walk(c.folder, 1));
    EXPECT_EQ(walker.visits, std::vector<std::string>{c.child + "@0"});
  }
}

// Answers false for every file: each folder's listing ends at its first file.
class StopAtFirstFile : public IDirAccess {
 public:
  bool OnDirectory(const std::string&, const std::string&, int) override {
    ++folders;
    return true;
  }
  bool OnFile(const std::string&, const std::string&, int) override {
    ++files;
    return false;
  }
  int folders = 0;
  int files = 0;
};

// Both "a" and "b" are still visited although every file visit answers false: stopping inside "a"
// does not end the listing of its parent. One file from each gives 2 of the 6, and Walk still
// reports success.
TEST_F(WalkerTest, FalseFromAVisitStopsOnlyTheCurrentListing) {
  for (const char* name : {"a/1", "a/2", "a/3", "b/1", "b/2", "b/3"}) Touch(name);
  StopAtFirstFile walker;
  EXPECT_TRUE(walker.Walk(Win(), 2));
  EXPECT_EQ(walker.folders, 2);
  EXPECT_EQ(walker.files, 2);
}

TEST_F(WalkerTest, EmptyOrUnlistableFolderFails) {
  IDirAccess walker;
  EXPECT_FALSE(walker.Walk("", 1));
  EXPECT_EQ(log_.CountMessage("Arg is empty!"), 1);

  const std::string missing = Win("missing");
  EXPECT_FALSE(walker.Walk(missing, 1));
  // The logged path carries the "\*" pattern added for listing. Only the start of the message is
  // compared, up to where the details of the failure begin.
  EXPECT_TRUE(log_.Contains("| Open Dir " + missing + "\\* failed((")) << log_.Text();
}

// The base class can be used as it is, and its file visit writes the log line. With depth 2, files
// in the root show 1 and those one level down show 0; the folder itself must not appear as a file.
TEST_F(WalkerTest, BaseVisitorLogsEachFileWithItsDepth) {
  Touch("only.txt");
  Touch("sub/inner.txt");
  IDirAccess walker;
  EXPECT_TRUE(walker.Walk(Win(), 2));
  EXPECT_EQ(log_.CountMessage("<File:1> " + Win("only.txt")), 1);
  EXPECT_EQ(log_.CountMessage("<File:0> " + Win("sub/inner.txt")), 1);
  EXPECT_FALSE(log_.Contains("<File:1> " + Win("sub")));
}

// Case is ignored when matching, but the lists keep the names as they are on disk, since those are
// the paths to act on. "ibtmp1", "t.ibd" and "my.ini" fall into neither list, and depth 1 keeps
// the walk out of "sub".
TEST_F(WalkerTest, LogRemoverSortsSharedFilesByLowerCasedName) {
  for (const char* name : {"ibdata1", "IBDATA2", "ib_logfile0", "IB_LOGFILE1", "ibtmp1",
                           "t.ibd", "my.ini", "sub/ibdata9"}) {
    Touch(name);
  }
  DBLogRM collector;
  EXPECT_TRUE(collector.Walk(Win(), 1));
  EXPECT_EQ(Sorted(collector.LogFiles()),
            Sorted({Win("ib_logfile0"), Win("IB_LOGFILE1")}));
  EXPECT_EQ(Sorted(collector.DataFiles()), Sorted({Win("ibdata1"), Win("IBDATA2")}));
}

// Depth 2 covers the data folder and the database folders in it, so "db1/deep/t3.ibd" is never
// collected. The walk only gathers ".ibd" paths; deleting is a separate call that works from that
// list and must come after it.
TEST_F(WalkerTest, PathRemoverDeletesTableFilesOfTheDataFolderAndItsDatabases) {
  for (const char* name : {"top.ibd", "top.frm", "db1/t1.IBD", "db1/t1.frm", "db1/t2.ibd",
                           "db1/t2.frm", "db1/m.MYD", "db1/m.frm", "db1/deep/t3.ibd"}) {
    Touch(name);
  }
  DBPathRM collector;
  EXPECT_TRUE(collector.Walk(Win(), 2));
  EXPECT_EQ(Sorted(collector.TableFiles()),
            Sorted({Win("top.ibd"), Win("db1/t1.IBD"), Win("db1/t2.ibd")}));

  EXPECT_TRUE(collector.RemoveTableFiles());
  // Each ".ibd" takes the ".frm" of the same base name with it, also when the ending is in
  // capitals, as for "t1.IBD". "m.frm" stays because its table has a ".MYD" and no ".ibd".
  for (const char* gone : {"top.ibd", "top.frm", "db1/t1.IBD", "db1/t1.frm", "db1/t2.ibd",
                           "db1/t2.frm"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  for (const char* kept : {"db1/m.MYD", "db1/m.frm", "db1/deep/t3.ibd"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  // The number counts collected ".ibd" files, so it is 3 although six files are gone.
  EXPECT_EQ(log_.CountMessage("RM innodb table files(3) success!"), 1);
  EXPECT_EQ(log_.CountMessage("start delete file " + Win("db1/t1.frm")), 1);
}

// An empty list is answered with false and a message, not with a success over zero files. The
// shared "ibdata1" does not count as a table file here and must survive.
TEST_F(WalkerTest, PathRemoverWithoutTableFilesSaysSo) {
  Touch("ibdata1");
  Touch("db1/m.MYD");
  DBPathRM collector;
  EXPECT_TRUE(collector.Walk(Win(), 2));
  EXPECT_FALSE(collector.RemoveTableFiles());
  EXPECT_EQ(log_.CountMessage("No path of tables need to remove!"), 1);
  EXPECT_TRUE(Exists("ibdata1"));
  EXPECT_TRUE(Exists("db1/m.MYD"));
}

}  // namespace
