#include "config/blockalloc.h"

#include <cstdio>
#include <new>

// Each block links to the one opened before it, so FreeAll walks them back.
struct BlockAlloc::Block {
  Block* previous;
  alignas(std::max_align_t) unsigned char data[kBlockSize];
};

BlockAlloc::~BlockAlloc() { FreeAll(); }

void* BlockAlloc::Allocate(size_t size) {
  if (size > kBlockSize) return nullptr;
  constexpr size_t kAlign = alignof(std::max_align_t);
  size_t start = (m_fill + kAlign - 1) / kAlign * kAlign;
  if (m_current == nullptr || start > kBlockSize || size > kBlockSize - start) {
    // The rest of the current block is left unused.
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) {
      std::printf("file:%s, line:%d, assert bug !!!!!\n", __FILE__, __LINE__);
      return nullptr;
    }
    block->previous = m_current;
    m_current = block;
    ++m_blockCount;
    start = 0;
  }
  m_fill = start + size;
  return m_current->data + start;
}

void BlockAlloc::FreeAll() {
  while (m_current != nullptr) {
    Block* previous = m_current->previous;
    delete m_current;
    m_current = previous;
  }
  m_fill = 0;
  m_blockCount = 0;
}
