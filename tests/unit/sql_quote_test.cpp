// Outside names and texts reach SQL only quoted.
#include "db/sql_quote.h"

#include <gtest/gtest.h>

namespace {

// Compares QuoteName, which adds the surrounding backticks itself, and EscapeText, which leaves
// the surrounding quotes to the caller, with exact expected texts.
TEST(SqlQuoteTest, QuoteNameWrapsInBackticksAndDoublesInnerOnes) {
  const std::pair<const char*, const char*> cases[] = {
      {"log", "`log`"},
      {"", "``"},
      {"a`b", "`a``b`"},
      {"``", "``````"},
      {"fw`q; drop x", "`fw``q; drop x`"},
      {"it's \"x\"", "`it's \"x\"`"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteName(c.first), c.second) << c.first;
}

TEST(SqlQuoteTest, EscapeTextCannotEndTheLiteral) {
  // Held as std::string, since a plain C string would end at the embedded NUL; the explicit length
  // 5 keeps the character after it.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"say \"x\"", "say \\\"x\\\""},
      {std::string("nul\0x", 5), "nul\\0x"},
      {"l1\nl2\r", "l1\\nl2\\r"},
      {"\x1a", "\\Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeText(c.first), c.second) << c.first;
}

}  // namespace
