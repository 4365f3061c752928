#include "config/blockalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(BlockAlloc, ServesFromOneBlockUntilARequestDoesNotFit) {
  BlockAlloc arena;
  char* first = static_cast<char*>(arena.Allocate(100));
  char* second = static_cast<char*>(arena.Allocate(100));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(second, first + 100);
  EXPECT_EQ(arena.BlockCount(), 1u);

  // The rest of the first block is too small: a new block is opened.
  void* whole = arena.Allocate(BlockAlloc::kBlockSize);
  ASSERT_NE(whole, nullptr);
  std::memset(whole, 0x5A, BlockAlloc::kBlockSize);
  EXPECT_EQ(arena.BlockCount(), 2u);
  EXPECT_NE(arena.Allocate(1), nullptr);
  EXPECT_EQ(arena.BlockCount(), 3u);
}

TEST(BlockAlloc, RefusesRequestsAboveOneBlock) {
  BlockAlloc arena;
  EXPECT_EQ(arena.Allocate(BlockAlloc::kBlockSize + 1), nullptr);
  EXPECT_EQ(arena.BlockCount(), 0u);
}

TEST(BlockAlloc, AlignsEveryRequestAndFreesAllAtOnce) {
  BlockAlloc arena;
  for (size_t size : {1, 3, 7, 24, 5}) {
    void* memory = arena.Allocate(size);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignof(std::max_align_t), 0u) << size;
  }
  arena.FreeAll();
  EXPECT_EQ(arena.BlockCount(), 0u);
  EXPECT_NE(arena.Allocate(8), nullptr);
  EXPECT_EQ(arena.BlockCount(), 1u);
}

}  // namespace
