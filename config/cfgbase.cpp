#include "config/cfgbase.h"

#include <new>

namespace {

// XORs each byte into the next lane of the word; the lane carries over
// from one text to the next.
void Fold(const std::string& text, uint32_t* word, unsigned* lane) {
  for (unsigned char byte : text) {
    *word ^= static_cast<uint32_t>(byte) << (8 * *lane);
    *lane = (*lane + 1) % 4;
  }
}

}  // namespace

uint32_t cfgbase::GetChecksum() const {
  uint32_t word = kChecksumStart;
  unsigned lane = 0;
  for (const auto& entry : m_entries) {
    Fold(entry.first, &word, &lane);
    Fold(entry.second, &word, &lane);
  }
  return word;
}

bool cfgbase::SetValue(const std::string& key, const std::string& value) {
  if (key.empty()) return false;
  try {
    m_entries[key] = value;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}
