// Which per-table InnoDB files of a data folder go: only those of the
// tables the backup dropped, found by the names the server gives their
// folder and file; every other one stays and is named.
#include "cleaner/innodb_files/per_table_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/data_folder/table_file_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

namespace fs = std::filesystem;

std::string FileName(const std::string& name) {
  std::string fileName;
  EXPECT_TRUE(EncodeTableFileName(name, &fileName)) << name;
  return fileName;
}

class PerTableFilesTest : public ::testing::Test {
 protected:
  void Touch(const std::string& relative) const {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative).put('x');
  }
  bool Exists(const std::string& relative) const { return fs::exists(root_ / relative); }
  // False where names differ only in case stand for one file (Windows).
  bool CaseSensitiveFiles() const {
    Touch("case-probe/A");
    const bool sensitive = !Exists("case-probe/a");
    fs::remove_all(root_ / "case-probe");
    return sensitive;
  }
  // The data folder as the program names it, ending in a backslash.
  std::string DataPath() const { return WindowsPath(root_.string()) + "\\"; }

  // Walks the folder as the cleaning does, keeps the files of dropped and
  // deletes them.
  void RemoveFilesOf(SortedTableNames dropped) const {
    SortTableNames(dropped);
    DBPathRM files;
    files.Walk(DataPath(), 2);
    files.KeepOnlyTablesDropped(DataPath(), dropped);
    files.RemoveTableFiles();
    EXPECT_TRUE(files.NoTableFileLeft());
  }

  TempFolder folder_;
  const fs::path& root_ = folder_.root();
  LogCapture log_;
};

TEST_F(PerTableFilesTest, OnlyTheFilesOfTablesDroppedGo) {
  const std::string encodedSchema = FileName("log-b");
  const std::string encodedTable = FileName("t\xC3\xA4 b");
  ASSERT_NE(encodedTable, "t\xC3\xA4 b");
  struct Case {
    std::string file;  // an ".ibd" below the data folder, with a ".frm" beside it
    bool goes;
  };
  std::vector<Case> cases = {
      {"logdb1/sysconfig.ibd", true},
      // Spelled in the encoding (from MySQL 5.1 on) and as written (5.0).
      {encodedSchema + "/" + encodedTable + ".ibd", true},
      {"log-c/t\xC3\xA4 b.ibd", true},
      // The extension in another case.
      {"logdb1/log_20240101.IBD", true},
      // A server that folds names shows them in lower case.
      {"logdb2/Mixed.ibd", true},
      // Tables the backup did not take: an orphan, a table of the same
      // name in another schema, a file beside the schema folders.
      {"logdb1/orphan.ibd", false},
      {"logdb2/sysconfig.ibd", false},
      {"sysconfig.ibd", false},
      // A name that is itself a file name of the encoding stands for
      // another name ("a@002db" is the file of "a-b").
      {"logdb1/a@002db.ibd", false},
  };
  if (CaseSensitiveFiles()) {
    // Two files standing for one table: which one is its own is unknown.
    cases.push_back({"logdb3/Twice.ibd", false});
    cases.push_back({"logdb3/twice.ibd", false});
  }
  const SortedTableNames dropped = {
      {"logdb1", "sysconfig"}, {"log-b", "t\xC3\xA4 b"}, {"log-c", "t\xC3\xA4 b"},
      {"logdb1", "log_20240101"}, {"logdb2", "mixed"}, {"logdb3", "twice"},
      {"logdb1", "a@002db"}};
  for (const auto& c : cases) {
    Touch(c.file);
    Touch(c.file.substr(0, c.file.size() - 4) + ".frm");
  }
  Touch("logdb1/deeper/sysconfig.ibd");

  RemoveFilesOf(dropped);

  std::vector<std::string> kept;
  for (const auto& c : cases) {
    const std::string frm = c.file.substr(0, c.file.size() - 4) + ".frm";
    EXPECT_EQ(Exists(c.file), !c.goes) << c.file;
    EXPECT_EQ(Exists(frm), !c.goes) << frm;
    if (!c.goes) {
      kept.push_back(DataPath() + WindowsPath(c.file));
      kept.push_back(DataPath() + WindowsPath(frm));
    }
  }
  EXPECT_TRUE(Exists("logdb1/deeper/sysconfig.ibd"));
  EXPECT_EQ(log_.CountMessage("RM innodb table files(5) success!"), 1) << log_.Text();
  const size_t at =
      log_.Find("| InnoDB table files of no table the backup moved stay in the data folder: ");
  ASSERT_NE(at, std::string::npos) << log_.Text();
  const std::string line = log_.Text().substr(at, log_.Text().find('\n', at) - at);
  // The line names the first ten files; which ten depends on the listing.
  size_t named = 0;
  for (const std::string& path : kept) named += line.find(path) != std::string::npos ? 1 : 0;
  EXPECT_EQ(named, std::min<size_t>(kept.size(), 10)) << line;
  if (kept.size() > 10) {
    EXPECT_NE(line.find("and " + std::to_string(kept.size() - 10) + " more"), std::string::npos)
        << line;
  }
}

TEST_F(PerTableFilesTest, NothingDroppedKeepsEveryFileAndDeletesNone) {
  Touch("logdb1/sysconfig.ibd");
  Touch("logdb1/sysconfig.frm");

  RemoveFilesOf({});

  EXPECT_TRUE(Exists("logdb1/sysconfig.ibd"));
  EXPECT_TRUE(Exists("logdb1/sysconfig.frm"));
  EXPECT_EQ(log_.CountMessage("No path of tables need to remove!"), 1);
  EXPECT_EQ(log_.CountMessage(
                "InnoDB table files of no table the backup moved stay in the data folder: " +
                DataPath() + "logdb1\\sysconfig.ibd, " + DataPath() + "logdb1\\sysconfig.frm"),
            1)
      << log_.Text();
}

TEST_F(PerTableFilesTest, NoFileFoundGivesNoWarning) {
  Touch("logdb1/m.MYD");
  Touch("logdb1/m.frm");

  RemoveFilesOf({{"logdb1", "m"}});

  EXPECT_TRUE(Exists("logdb1/m.MYD"));
  EXPECT_TRUE(Exists("logdb1/m.frm"));
  EXPECT_EQ(log_.CountMessage("No path of tables need to remove!"), 1);
  EXPECT_FALSE(log_.Contains(" W per_table_files")) << log_.Text();
}

}  // namespace
