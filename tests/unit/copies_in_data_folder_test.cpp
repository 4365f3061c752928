// Which tables a data folder holds only under a copy's name, told from
// its definition files alone.
#include "cleaner/mover/copies_in_data_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected names in alone are written as schema.table, in the form the server shows them,
// while folders holds the names as they stand on disk.
struct FolderCase {
  const char* name;
  std::vector<SchemaFolder> folders;
  std::vector<std::string> alone;
};

// googletest finds this overload by argument type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class CopiesWithoutTheirTableTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CopiesWithoutTheirTableTest, NamesTheCopiesWhoseTableIsGone) {
  EXPECT_EQ(CopiesWithoutTheirTable(GetParam().folders), GetParam().alone);
}

// What follows the prefix is the name of the table the copy belongs to. The prefix matches in any
// case, but the rest must match exactly and within the same schema: "events" does not account for
// "tobakmyisamEvents". On disk @002d is a hyphen and @0p an é.
const FolderCase kFolderCases[] = {
    {"no_copies", {{"logdb1", {"events", "sysconfig"}, {}}}, {}},
    {"copies_beside_their_tables",
     {{"logdb1", {"events", "tobakmyisamevents", "totmpmyisamsysconfig", "sysconfig"}, {}}},
     {}},
    {"both_prefixes_alone",
     {{"logdb1", {"tobakmyisamevents", "totmpmyisamlog_20260101"}, {}}},
     {"logdb1.tobakmyisamevents", "logdb1.totmpmyisamlog_20260101"}},
    {"a_table_of_the_same_name_in_another_schema_is_not_its_table",
     {{"logdb1", {"tobakmyisamevents"}, {}}, {"logdb2", {"events"}, {}}},
     {"logdb1.tobakmyisamevents"}},
    {"a_prefix_in_upper_case_is_a_copy_too", {{"logdb1", {"TOBAKMYISAMEvents"}, {}}},
     {"logdb1.TOBAKMYISAMEvents"}},
    {"a_table_that_differs_in_case_is_not_its_table",
     {{"logdb1", {"tobakmyisamEvents", "events"}, {}}},
     {"logdb1.tobakmyisamEvents"}},
    {"encoded_names_shown_as_the_server_shows_them",
     {{"caf@0p", {"tobakmyisamjournal@002d1"}, {}}},
     {"caf\xC3\xA9.tobakmyisamjournal-1"}},
    {"the_bare_prefix_is_a_table_of_its_own", {{"logdb1", {"tobakmyisam"}, {}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Folders, CopiesWithoutTheirTableTest, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           // googletest allows only letters, digits and underscores here, so a new
                           // case's name must keep to them.
                           return std::string(info.param.name);
                         });

}  // namespace
