// The log date functions applied to table names.
#include "cleaner/days/log_date.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

struct DateCase {
  const char* text;
  bool isLogDate;
};

// Only the length, the digits and the first digit count, not the calendar: "20101399" passes with
// month 13, while "30000101" fails because of its leading 3.
TEST(LogDateTest, LogDateIsEightDigitsStartingWithZeroOneOrTwo) {
  const DateCase cases[] = {
      {"00000000", true},  {"20101399", true},  {"29991231", true},  {"19700101", true},
      {"99999999", false}, {"30000101", false}, {"2010051", false},  {"201005120", false},
      {"2010-512", false}, {"", false},         {"2010051a", false}, {" 2010051", false},
  };
  for (const DateCase& c : cases) EXPECT_EQ(IsLogDate(c.text), c.isLogDate) << c.text;
}

TEST(LogDateTest, AllDigitsNeedsAtLeastOneCharacter) {
  EXPECT_TRUE(IsAllDigits("0"));
  EXPECT_TRUE(IsAllDigits("9876543210"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12 3"));
  EXPECT_FALSE(IsAllDigits("-1"));
}

// No check of the content is made here: "abc" is shorter than eight characters and comes back
// whole, as does the empty string.
TEST(LogDateTest, DateSuffixIsTheLastEightCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"A20100512", "20100512"},
      {"totmpmyisamA20100512", "20100512"},
      {"ALogMid_20100512", "20100512"},
      {"abc", "abc"},
      {"12345678", "12345678"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DateSuffix(c.first), c.second) << c.first;
}

// The suffixes "backup01" and "abcdefgh" have the right length but are no dates, so each name
// gives an empty result and one log line with the whole table name. A name with a date leaves no
// line.
TEST(LogDateTest, ExtractTableDateGivesTheDateOrEmptyWithOneLine) {
  LogCapture log;
  EXPECT_EQ(ExtractTableDate("tobakmyisamB20100301"), "20100301");
  EXPECT_EQ(ExtractTableDate("Abackup01"), "");
  EXPECT_EQ(ExtractTableDate("XLogMid_abcdefgh"), "");
  EXPECT_EQ(log.CountMessage("logmid date = Abackup01, is not a yqlog data"), 1);
  EXPECT_EQ(log.CountMessage("logmid date = XLogMid_abcdefgh, is not a yqlog data"), 1);
  EXPECT_FALSE(log.Contains("tobakmyisamB20100301"));
}

}  // namespace
