#include "config/blockalloc.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Requests of many sizes, a whole block among them: every one gets memory
// of its own (each filled with its own byte keeps it to the end), and the
// small ones share blocks instead of taking one each.
TEST(BlockAlloc, RequestsGetMemoryOfTheirOwnAndSmallOnesShareBlocks) {
  BlockAlloc arena;
  std::vector<std::pair<unsigned char*, size_t>> served;
  size_t requested = 0;
  for (int i = 0; i < 3000; ++i) {
    const size_t size = i == 1500 ? BlockAlloc::kBlockSize : 1 + (i * 37) % 700;
    auto* memory = static_cast<unsigned char*>(arena.Allocate(size));
    ASSERT_NE(memory, nullptr) << i;
    std::memset(memory, i % 251, size);
    served.emplace_back(memory, size);
    requested += size;
  }
  for (size_t i = 0; i < served.size(); ++i) {
    const unsigned char* memory = served[i].first;
    for (size_t at = 0; at < served[i].second; ++at) {
      ASSERT_EQ(memory[at], i % 251) << "request " << i << ", byte " << at;
    }
  }
  // A block that opens for a request that did not fit in the rest of the one
  // before: two blocks in a row hold more than a block's worth (bar the one
  // before the whole block). Each request may lose its alignment's worth.
  const size_t used = requested + served.size() * alignof(std::max_align_t);
  EXPECT_LE(arena.BlockCount(), 2 * used / BlockAlloc::kBlockSize + 2);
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
  // The arena serves again after it was emptied.
  void* whole = arena.Allocate(BlockAlloc::kBlockSize);
  ASSERT_NE(whole, nullptr);
  std::memset(whole, 0x5A, BlockAlloc::kBlockSize);
  EXPECT_GT(arena.BlockCount(), 0u);
}

}  // namespace
