// The LogMid date chosen from table names alone, with the lines it asks
// for, in order.
#include "cleaner/days/log_mid_date.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

// A set of table names with the date and the notes they must give. An empty date is never
// expected: with no valid name the update date stands in.
struct LogMidCase {
  const char* name;
  std::list<std::string> tables;
  std::string date;
  std::vector<std::string> notes;  // "<level> <text>"
};

// GoogleTest finds this by argument lookup and prints the case's name on failure instead of the
// bytes of the struct.
void PrintTo(const LogMidCase& c, std::ostream* out) { *out << c.name; }

class ChooseLogMidDateTest : public ::testing::TestWithParam<LogMidCase> {};

TEST_P(ChooseLogMidDateTest, TakesTheEarliestOfTheKindsLatestDates) {
  // The two prefixes mark copies whose names are trimmed before they are sorted into kinds. The
  // last argument is the update date, which becomes the result when no name holds a valid date.
  const LogMidChoice choice =
      ChooseLogMidDate(GetParam().tables, {"totmpmyisam", "tobakmyisam"}, "20100101");
  EXPECT_EQ(choice.date, GetParam().date);
  std::vector<std::string> notes;
  // Level and text are joined, as in "D find logmid date final is (20100310)". Comparing whole
  // lists also catches a missing, additional or misplaced note.
  for (const LogNote& note : choice.notes) notes.push_back(std::string(1, note.level) + " " + note.text);
  EXPECT_EQ(notes, GetParam().notes);
}

// The part before the underscore is the kind. Each kind keeps its latest date, and the earliest of
// those wins: ALogMid with 20100301 and 20100310 keeps the second, BLogMid has 20100305, so the
// result is 20100305. A trimmed copy can move its kind's date: totmpmyisamALogMid_20100320 raises
// ALogMid from 20100310 to 20100320.
const LogMidCase kLogMidCases[] = {
    {"one_kind_keeps_its_latest",
     {"ALogMid_20100301", "ALogMid_20100310"},
     "20100310",
     {"D find logmid date final is (20100310)"}},
    {"the_earliest_kind_wins",
     {"ALogMid_20100301", "ALogMid_20100310", "BLogMid_20100305"},
     "20100305",
     {"D find logmid date, {BLogMid}=>{20100305} current(20100310)",
      "D find logmid date final is (20100305)"}},
    {"copies_count_under_their_own_names",
     {"ALogMid_20100310", "totmpmyisamALogMid_20100320", "tobakmyisamBLogMid_20100302"},
     "20100302",
     {"W has a last time deal table totmpmyisamALogMid_20100320, try to trim prefix to "
      "ALogMid_20100320",
      "W has a last time deal table tobakmyisamBLogMid_20100302, try to trim prefix to "
      "BLogMid_20100302",
      "D find logmid date, {BLogMid}=>{20100302} current(20100320)",
      "D find logmid date final is (20100302)"}},
    {"a_bare_logmid_is_a_kind_of_its_own",
     {"LogMid_20100301", "ALogMid_20100401"},
     "20100301",
     {"D find logmid date, {LogMid}=>{20100301} current(20100401)",
      "D find logmid date final is (20100301)"}},
    {"undated_names_are_rejected_and_the_update_date_taken",
     {"ALogMid_old", "BLogMid_2010030"},
     "20100101",
     {"E {ALogMid_old} split to {ALogMid}{old} is not a valid logmid data format!",
      "E {BLogMid_2010030} split to {BLogMid}{2010030} is not a valid logmid data format!",
      "E logmid data found, set to update date(20100101)",
      "D find logmid date final is (20100101)"}},
    {"a_rejected_name_beside_a_valid_one",
     {"ALogMid_old", "BLogMid_20100305"},
     "20100305",
     {"E {ALogMid_old} split to {ALogMid}{old} is not a valid logmid data format!",
      "D find logmid date final is (20100305)"}},
};

INSTANTIATE_TEST_SUITE_P(Names, ChooseLogMidDateTest, ::testing::ValuesIn(kLogMidCases),
                         [](const ::testing::TestParamInfo<LogMidCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and no
                           // name twice, so new cases must be named accordingly.
                           return std::string(info.param.name);
                         });

}  // namespace
