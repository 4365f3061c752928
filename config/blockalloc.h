// An arena that serves many small allocations from 1 MiB blocks and frees
// them all in one step. Nothing is freed singly.
#pragma once

#include <cstddef>

class BlockAlloc {
 public:
  static constexpr size_t kBlockSize = 1048576;

  BlockAlloc() = default;
  ~BlockAlloc();
  BlockAlloc(const BlockAlloc&) = delete;
  BlockAlloc& operator=(const BlockAlloc&) = delete;

  // Memory for size bytes, aligned for any type; null when size is above one
  // block or when no new block can be had (the latter is also printed).
  void* Allocate(size_t size);
  // Releases every block; the arena may be used again.
  void FreeAll();
  size_t BlockCount() const { return m_blockCount; }

 private:
  struct Block;

  Block* m_current = nullptr;
  size_t m_fill = 0;
  size_t m_blockCount = 0;
};
