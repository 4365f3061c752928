#include "config/inihash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/blockalloc.h"

namespace {

TEST(IniElfHash, ShiftsFoldsAndTakesBytesAsSigned) {
  EXPECT_EQ(IniElfHash("", 0), 0u);
  EXPECT_EQ(IniElfHash("a", 1), 0x61u);
  EXPECT_EQ(IniElfHash("ab", 2), 0x672u);  // 0x61 * 16 + 0x62
  // -1 gives 0xFFFFFFFF; the top four bits fold into bits 4..7 and are cleared.
  EXPECT_EQ(IniElfHash("\xff", 1), 0x0FFFFF0Fu);
}

TEST(IniBucketCountFor, FirstPrimeNotBelowTheRequest) {
  const std::pair<unsigned, unsigned> cases[] = {
      {0, 5}, {5, 5}, {6, 11}, {10, 11}, {50, 53}, {54, 107},
      {2147483399u, 2147483399u}, {4000000000u, 2147483399u},
  };
  for (const auto& c : cases) EXPECT_EQ(IniBucketCountFor(c.first), c.second) << c.first;
}

struct IniHashTableTest : ::testing::Test {
  ~IniHashTableTest() override { IniHashFree(&table, nullptr); }
  IniHashTable table;
  std::vector<int> objects = std::vector<int>(40);
};

TEST_F(IniHashTableTest, GrowsToTheNextPrimeAndKeepsInsertionOrder) {
  ASSERT_TRUE(IniHashCreate(&table, 10));
  EXPECT_EQ(table.bucketCount, 11u);
  for (int i = 0; i < 12; ++i) {
    std::string name = "Name" + std::to_string(i);
    ASSERT_TRUE(IniHashInsert(&table, name.data(), name.size(), &objects[i], nullptr));
    EXPECT_EQ(table.bucketCount, i < 11 ? 11u : 19u) << i;
  }
  int index = 0;
  for (IniHashNode* node = table.first; node != nullptr; node = node->listNext, ++index)
    EXPECT_EQ(node->object, &objects[index]);
  EXPECT_EQ(index, 12);
  for (int i = 0; i < 12; ++i) {
    std::string name = "NAME" + std::to_string(i);
    EXPECT_EQ(IniHashFind(&table, name.data(), name.size()), &objects[i]);
  }
}

TEST_F(IniHashTableTest, DuplicateNameFailsAndTheFirstStays) {
  ASSERT_TRUE(IniHashCreate(&table, 5));
  ASSERT_TRUE(IniHashInsert(&table, "Path", 4, &objects[0], nullptr));
  EXPECT_FALSE(IniHashInsert(&table, "pATH", 4, &objects[1], nullptr));
  EXPECT_EQ(table.count, 1u);
  EXPECT_EQ(IniHashFind(&table, "path", 4), &objects[0]);
  EXPECT_EQ(IniHashFind(&table, "pat", 3), nullptr);
}

TEST(IniHashTable, TableNeverMadeFindsNothing) {
  IniHashTable table;
  EXPECT_EQ(IniHashFind(&table, "x", 1), nullptr);
}

TEST(IniHashTable, NodesFromAnArena) {
  BlockAlloc arena;
  IniHashTable table;
  int object = 0;
  ASSERT_TRUE(IniHashCreate(&table, 0));
  ASSERT_TRUE(IniHashInsert(&table, "k", 1, &object, &arena));
  EXPECT_EQ(arena.BlockCount(), 1u);
  EXPECT_EQ(IniHashFind(&table, "K", 1), &object);
  IniHashFree(&table, &arena);
  EXPECT_EQ(table.bucketCount, 0u);
}

}  // namespace
