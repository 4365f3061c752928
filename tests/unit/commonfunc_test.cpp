/*
 * Checks the string and path helpers of common/commonfunc.h against tables of inputs and expected
 * results: splitting, folding separators, stripping an affix, lowering case and formatting. The
 * tests share no state, so each can run alone and in any order. Where a table is walked in a loop,
 * the failure message carries the input and so tells which row broke.
 */
#include "common/commonfunc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
  std::string text;
  char separator;
  int options;
  std::string expected;
};

TEST(SplitAtLastChar, FormsTheProgramUses) {
  // A text without the separator gives an empty result for head and tail alike: "ibdata1" split at
  // '.' is "", not the whole name. Options of 0 give the tail without its separator, so "a.b.c"
  // becomes "c".
  const SplitCase cases[] = {
      {"D:\\d\\t1.ibd", '\\', SPLIT_KEEP_SEPARATOR | SPLIT_HEAD, "D:\\d\\"},
      {"D:\\d\\t1.ibd", '.', SPLIT_KEEP_SEPARATOR, ".ibd"},
      {"D:\\d\\t1.ibd", '.', SPLIT_HEAD, "D:\\d\\t1"},
      {"ibdata1", '.', SPLIT_KEEP_SEPARATOR, ""},
      {"ibdata1", '.', SPLIT_HEAD, ""},
      {"a.b.c", '.', SPLIT_KEEP_SEPARATOR, ".c"},
      {"a.b.c", '.', 0, "c"},
      {"a.b.c", '.', SPLIT_HEAD, "a.b"},
      {"nosep", '\\', SPLIT_KEEP_SEPARATOR | SPLIT_HEAD, ""},
      {"x\\", '\\', 0, ""},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitAtLastChar(c.text, c.separator, c.options), c.expected)
        << c.text << " options " << c.options;
  }
}

TEST(SplitAtLastUnderscore, HeadAndTail) {
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(SplitAtLastUnderscore("LogMid_20120304"), Pair("LogMid", "20120304"));
  EXPECT_EQ(SplitAtLastUnderscore("a_b_c"), Pair("a_b", "c"));
  // Unlike SplitAtLastChar, a text without the separator is not lost: it comes back whole as the
  // tail.
  EXPECT_EQ(SplitAtLastUnderscore("LogMid"), Pair("", "LogMid"));
  // An underscore at the very end does not split; it stays in the head.
  EXPECT_EQ(SplitAtLastUnderscore("LogMid_"), Pair("LogMid_", ""));
  EXPECT_EQ(SplitAtLastUnderscore(""), Pair("", ""));
}

TEST(NormalizeDirPath, FoldsSeparatorsAndEndsInOneBackslash) {
  // Folding spares no position: the two leading backslashes of a server path become one as well,
  // and an empty path becomes a single backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"D:/data//mysql", "D:\\data\\mysql\\"},
      {"D:", "D:\\"},
      {"D:\\", "D:\\"},
      {"", "\\"},
      {"a\\\\\\b//", "a\\b\\"},
      {"\\\\server\\share", "\\server\\share\\"},
      {"D:/prog//root", "D:\\prog\\root\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeDirPath(c.first), c.second) << c.first;
}

TEST(NormalizeDirPath, LongerThanMaxPathIsKeptWhole) {
  // Far above the 260 characters of MAX_PATH on Windows, so a buffer of that size would show as a
  // cut.
  std::string longPath(1000, 'x');
  EXPECT_EQ(NormalizeDirPath(longPath), longPath + "\\");
}

TEST(StripAffix, ModesAndLimits) {
  const std::string prefix = "totmpmyisam";
  EXPECT_EQ(StripAffix(prefix, "totmpmyisamA20100512", STRIP_HEAD), "A20100512");
  EXPECT_EQ(StripAffix(prefix, "totmpmyisamA20100512", STRIP_TAIL), "totmpmyisamA20100512");
  // A text that is exactly one affix long must not be cut twice when both ends are asked for.
  for (int mode : {STRIP_TAIL, STRIP_HEAD, STRIP_BOTH, STRIP_HEAD | STRIP_BOTH}) {
    EXPECT_EQ(StripAffix(prefix, prefix, mode), "") << mode;
  }
  // One affix goes per end, not every repetition of it.
  EXPECT_EQ(StripAffix("ab", "abab", STRIP_TAIL), "ab");
  EXPECT_EQ(StripAffix("ab", "abxab", STRIP_BOTH), "x");
  EXPECT_EQ(StripAffix("ab", "abxab", STRIP_HEAD | STRIP_BOTH), "x");
  EXPECT_EQ(StripAffix("ab", "abxab", STRIP_HEAD), "xab");
  EXPECT_EQ(StripAffix("", "text", STRIP_BOTH), "text");
  // A text shorter than the affix stays as it is.
  EXPECT_EQ(StripAffix("long", "lo", STRIP_BOTH), "lo");
  // The comparison minds case, so callers that want otherwise must lower both texts first.
  EXPECT_EQ(StripAffix("TOTMPMYISAM", "totmpmyisamX", STRIP_HEAD), "totmpmyisamX");
}

TEST(AsciiLower, LowersOnlyAToZ) {
  const std::pair<std::string, std::string> cases[] = {
      {"T1.IBD", "t1.ibd"},
      {"Ib_LogFile0", "ib_logfile0"},
      {"@[`{ 09_az", "@[`{ 09_az"},  // the neighbours of A-Z and a-z stay
      {"\xC4\xD6\xDC", "\xC4\xD6\xDC"},  // bytes above ASCII stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AsciiLower(c.first), c.second) << c.first;
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('q'), 'q');
}

TEST(FormatString, FormatsAndCutsAt1023Characters) {
  EXPECT_EQ(FormatString("drop table if exists %s.%s", "db", "t"), "drop table if exists db.t");
  std::string longText(2000, 'q');
  std::string result = FormatString("%s", longText.c_str());
  EXPECT_EQ(result.size(), 1023u);
  EXPECT_EQ(result, longText.substr(0, 1023));
  // The longest text that still passes without a cut.
  EXPECT_EQ(FormatString("%s", std::string(1023, 'z').c_str()).size(), 1023u);
}

TEST(GetModuleDir, IsTheTestProgramsFolderWithBackslashes) {
  std::string dir = GetModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '\\');
  EXPECT_EQ(dir.find('/'), std::string::npos);
}

}  // namespace
