// Which files of a schema folder belong to one MyISAM table, partitions and
// subpartitions included.
#include "cleaner/mover/myisam_table_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/data_folder/table_file_name.h"
#include "tests/support/temp_folder.h"
#include "tests/support/windows_path.h"

namespace {

using Names = std::vector<std::string>;

struct Case {
  const char* name;
  Names folder;
  std::string file;
  Names expected;
};

// Files of neighbouring tables that must never be taken for the table's.
const Names kNeighbours = {
    "tobakmyisamab.frm", "tobakmyisamab.MYD", "tobakmyisamab.MYI",  // a longer name
    "tobakmyisam.frm",                                               // a shorter one
    "tobakmyisamab@0023P@0023x.frm",  // "ab#P#x": an encoded '#' is no partition
    "db.opt",
};

Names With(Names names) {
  names.insert(names.end(), kNeighbours.begin(), kNeighbours.end());
  return names;
}

const Case kCases[] = {
    {"plain", With({"tobakmyisama.frm", "tobakmyisama.MYD", "tobakmyisama.MYI"}), "tobakmyisama",
     {"tobakmyisama.frm", "tobakmyisama.MYD", "tobakmyisama.MYI"}},
    {"partitions",
     With({"tobakmyisama.frm", "tobakmyisama#P#p0.MYD", "tobakmyisama#P#p0.MYI",
           "tobakmyisama#P#p1.MYD", "tobakmyisama#P#p1.MYI"}),
     "tobakmyisama",
     {"tobakmyisama.frm", "tobakmyisama#P#p0.MYD", "tobakmyisama#P#p0.MYI",
      "tobakmyisama#P#p1.MYD", "tobakmyisama#P#p1.MYI"}},
    {"subpartitions_lower_case_markers_and_par",
     With({"tobakmyisama.frm", "tobakmyisama.par", "tobakmyisama#p#p0#sp#s0.MYD",
           "tobakmyisama#p#p0#sp#s0.MYI", "tobakmyisama#p#p0#sp#s1.MYD",
           "tobakmyisama#p#p0#sp#s1.MYI"}),
     "tobakmyisama",
     {"tobakmyisama.frm", "tobakmyisama.par", "tobakmyisama#p#p0#sp#s0.MYD",
      "tobakmyisama#p#p0#sp#s0.MYI", "tobakmyisama#p#p0#sp#s1.MYD",
      "tobakmyisama#p#p0#sp#s1.MYI"}},
    // A server that folds names writes the files in lower case.
    {"folded_by_the_server", With({"tobakmyisamevents.frm", "tobakmyisamevents#P#p0.MYD"}),
     "tobakmyisamEvents", {"tobakmyisamevents.frm", "tobakmyisamevents#P#p0.MYD"}},
    // Both spellings on a file system that keeps case: the exact one only.
    {"exact_case_first",
     With({"tobakmyisamEvents.frm", "tobakmyisamEvents.MYD", "tobakmyisamevents.frm",
           "tobakmyisamevents.MYD"}),
     "tobakmyisamEvents", {"tobakmyisamEvents.frm", "tobakmyisamEvents.MYD"}},
    // Data files without a definition are no table.
    {"no_definition", With({"tobakmyisama#P#p0.MYD", "tobakmyisama#P#p0.MYI"}), "tobakmyisama",
     {}},
    {"missing", With({}), "tobakmyisama", {}},
};

class MyisamTableFilesTest : public ::testing::TestWithParam<Case> {};

TEST_P(MyisamTableFilesTest, FindsTheTablesFilesOnly) {
  const Case& c = GetParam();
  EXPECT_EQ(MatchMyisamTableFiles(c.folder, c.file), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, MyisamTableFilesTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A name the server encodes: its files begin with the encoded name, whose
// '@' forms hold no '.' or '#' of the name.
TEST(MyisamTableFilesEncodedTest, FindsThePartitionsOfAnEncodedName) {
  std::string file;
  ASSERT_TRUE(EncodeTableFileName("tobakmyisama.b#P#c", &file));
  ASSERT_EQ(file, "tobakmyisama@002eb@0023P@0023c");
  const Names folder = {file + ".frm", file + "#P#p0.MYD", file + "#P#p0.MYI",
                        "tobakmyisama.frm", "tobakmyisama.MYD"};

  EXPECT_EQ(MatchMyisamTableFiles(folder, file),
            (Names{file + ".frm", file + "#P#p0.MYD", file + "#P#p0.MYI"}));
}

struct PlainCase {
  const char* name;
  Names folder;
  bool plain;
};

// Only a table whose three files are all there, with no .par beside them,
// is taken as plain; any other is left to the listing.
const PlainCase kPlainCases[] = {
    {"plain", {"tobakmyisama.frm", "tobakmyisama.MYD", "tobakmyisama.MYI"}, true},
    {"partitions", {"tobakmyisama.frm", "tobakmyisama#P#p0.MYD", "tobakmyisama#P#p0.MYI"}, false},
    {"par_beside_a_stray_data_file",
     {"tobakmyisama.frm", "tobakmyisama.par", "tobakmyisama.MYD", "tobakmyisama.MYI",
      "tobakmyisama#P#p0.MYD", "tobakmyisama#P#p0.MYI"},
     false},
    {"no_index_file", {"tobakmyisama.frm", "tobakmyisama.MYD"}, false},
    {"no_definition", {"tobakmyisama.MYD", "tobakmyisama.MYI"}, false},
    {"only_a_longer_name", {"tobakmyisamab.frm", "tobakmyisamab.MYD", "tobakmyisamab.MYI"}, false},
};

class PlainMyisamTableFilesTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainMyisamTableFilesTest, TakesOnlyAWholeTableWithoutPartitions) {
  const PlainCase& c = GetParam();
  TempFolder folder;
  for (const std::string& name : c.folder) folder.Write(name, "x");
  Names files = {"untouched"};

  EXPECT_EQ(PlainMyisamTableFiles(WindowsPath(folder.root().string()) + "\\", "tobakmyisama",
                                  &files),
            c.plain);
  EXPECT_EQ(files, c.plain ? (Names{"tobakmyisama.frm", "tobakmyisama.MYD", "tobakmyisama.MYI"})
                           : Names{"untouched"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PlainMyisamTableFilesTest, ::testing::ValuesIn(kPlainCases),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return std::string(info.param.name); });

}  // namespace
