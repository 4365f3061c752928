// The compact counts answer as a map of the same keys would, through the
// merges of their unsorted entries.
#include "cleaner/mover/copy_row_counts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Keys in a scattered order, some set twice, past several merges.
TEST(CopyRowCountsTest, AnswersAsAMapOfTheSameCountsWould) {
  CopyRowCounts counts;
  std::map<std::string, long long> expected;
  for (long long i = 0; i < 3000; ++i) {
    const long long n = (i * 7919) % 2000;
    const std::string key = "rows\tdb" + std::to_string(n % 3) + "\tcopy_" + std::to_string(n);
    counts.Set(key, i);
    expected[key] = i;
    if (i == 600) {
      // Between merges, a count just set is found.
      EXPECT_EQ(counts.Find(key), i);
    }
  }
  counts.Set("", 5);
  expected[""] = 5;

  ASSERT_EQ(counts.Size(), expected.size());
  for (const auto& entry : expected) EXPECT_EQ(counts.Find(entry.first), entry.second);
  EXPECT_EQ(counts.Find("rows\tdb0\tcopy_2000"), -1);
  EXPECT_EQ(counts.Find("rows\tdb0\tcopy_"), -1);
  std::map<std::string, long long> visited;
  counts.ForEach([&visited](const std::string& key, long long rows) { visited[key] = rows; });
  EXPECT_EQ(visited, expected);

  EXPECT_FALSE(counts.KeepOnly([](const std::string&) { return true; }));
  EXPECT_TRUE(counts.KeepOnly([](const std::string& key) { return key.find("\tdb1\t") == 4; }));
  for (const auto& entry : expected) {
    const bool kept = entry.first.find("\tdb1\t") == 4;
    EXPECT_EQ(counts.Find(entry.first), kept ? entry.second : -1) << entry.first;
  }
  counts.Set("rows\tdb1\tcopy_1", -7);
  EXPECT_EQ(counts.Find("rows\tdb1\tcopy_1"), -7);
}

}  // namespace
