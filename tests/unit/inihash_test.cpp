/*
 * Checks a string hash and the table that maps names, given as pointer and length, to objects the
 * caller owns. A table is made with IniHashCreate, filled with IniHashInsert, searched with
 * IniHashFind or walked from first through listNext, and emptied with IniHashFree. Nodes can come
 * from an arena, and the free call is then given that same arena.
 */
#include "config/inihash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/blockalloc.h"

namespace {

// Each character shifts the hash left by four bits and is added. The byte 0xff alone reaches the
// top bits because it is widened with its sign: 0xF0000000 moved down by 24 is 0xF0, which turns
// 0xFFFFFFFF into 0xFFFFFF0F before the top four bits are cleared.
TEST(IniElfHash, ShiftsFoldsAndTakesBytesAsSigned) {
  EXPECT_EQ(IniElfHash("", 0), 0u);
  EXPECT_EQ(IniElfHash("a", 1), 0x61u);
  EXPECT_EQ(IniElfHash("ab", 2), 0x672u);  // 0x61 * 16 + 0x62
  // -1 gives 0xFFFFFFFF; the top four bits fold into bits 4..7 and are cleared.
  EXPECT_EQ(IniElfHash("\xff", 1), 0x0FFFFF0Fu);
}

// The destructor frees without an arena, so tests on this fixture must insert with a null one. The
// table holds pointers into objects, which must not be resized once names are inserted.
struct IniHashTableTest : ::testing::Test {
  ~IniHashTableTest() override { IniHashFree(&table, nullptr); }
  IniHashTable table;
  std::vector<int> objects = std::vector<int>(2000);
};

// Far more names than the table was made for: the table grows, and every
// name is still found, in any case of A to Z, in insertion order.
TEST_F(IniHashTableTest, GrowsAndStillFindsEveryNameInInsertionOrder) {
  ASSERT_TRUE(IniHashCreate(&table, 5));
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string name = "Name" + std::to_string(i);
    ASSERT_TRUE(IniHashInsert(&table, name.data(), name.size(), &objects[i], nullptr)) << i;
  }
  EXPECT_EQ(table.count, objects.size());
  size_t index = 0;
  for (IniHashNode* node = table.first; node != nullptr; node = node->listNext, ++index) {
    // Stops the walk before objects is read out of range, should the list be too long or run in a
    // circle. The check after the loop catches a list that is too short.
    ASSERT_LT(index, objects.size());
    EXPECT_EQ(node->object, &objects[index]);
  }
  EXPECT_EQ(index, objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string name = "NAME" + std::to_string(i);
    EXPECT_EQ(IniHashFind(&table, name.data(), name.size()), &objects[i]) << name;
  }
  const std::string absent = "Name" + std::to_string(objects.size());
  EXPECT_EQ(IniHashFind(&table, absent.data(), absent.size()), nullptr);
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
  // A size of 0 is accepted, and the table still takes an entry.
  ASSERT_TRUE(IniHashCreate(&table, 0));
  ASSERT_TRUE(IniHashInsert(&table, "k", 1, &object, &arena));
  EXPECT_GT(arena.BlockCount(), 0u);
  EXPECT_EQ(IniHashFind(&table, "K", 1), &object);
  IniHashFree(&table, &arena);
  EXPECT_EQ(IniHashFind(&table, "k", 1), nullptr);
  EXPECT_EQ(table.count, 0u);
}

}  // namespace
