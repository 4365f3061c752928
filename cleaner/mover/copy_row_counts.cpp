#include "cleaner/mover/copy_row_counts.h"

#include <algorithm>

namespace {
// Entries set since the last merge, searched one by one: a merge per
// count would cost time growing with the square of the copies.
constexpr size_t kUnsortedEntries = 256;
}  // namespace

std::string_view CopyRowCounts::KeyOf(const Entry& entry) const {
  return std::string_view(m_keys).substr(entry.offset, entry.size);
}

const CopyRowCounts::Entry* CopyRowCounts::Lookup(std::string_view key) const {
  const auto sortedEnd = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted);
  const auto found = std::lower_bound(
      m_entries.begin(), sortedEnd, key,
      [this](const Entry& entry, std::string_view wanted) { return KeyOf(entry) < wanted; });
  if (found != sortedEnd && KeyOf(*found) == key) return &*found;
  for (auto entry = sortedEnd; entry != m_entries.end(); ++entry) {
    if (KeyOf(*entry) == key) return &*entry;
  }
  return nullptr;
}

CopyRowCounts::Entry* CopyRowCounts::Lookup(std::string_view key) {
  return const_cast<Entry*>(static_cast<const CopyRowCounts*>(this)->Lookup(key));
}

void CopyRowCounts::Set(const std::string& key, long long rows) {
  if (Entry* entry = Lookup(key)) {
    entry->rows = rows;
    return;
  }
  m_entries.push_back(
      {static_cast<uint32_t>(m_keys.size()), static_cast<uint32_t>(key.size()), rows});
  m_keys += key;
  if (m_entries.size() - m_sorted >= kUnsortedEntries) Merge();
}

void CopyRowCounts::Reserve(size_t entries, size_t keyBytes) {
  m_entries.reserve(m_entries.size() + entries);
  m_keys.reserve(m_keys.size() + keyBytes);
}

long long CopyRowCounts::Find(const std::string& key) const {
  const Entry* entry = Lookup(key);
  return entry == nullptr ? -1 : entry->rows;
}

void CopyRowCounts::Merge() {
  const auto byKey = [this](const Entry& a, const Entry& b) { return KeyOf(a) < KeyOf(b); };
  const auto sortedEnd = m_entries.begin() + static_cast<std::ptrdiff_t>(m_sorted);
  std::sort(sortedEnd, m_entries.end(), byKey);
  std::inplace_merge(m_entries.begin(), sortedEnd, m_entries.end(), byKey);
  m_sorted = m_entries.size();
}

bool CopyRowCounts::KeepOnly(const std::function<bool(const std::string&)>& keep) {
  Merge();
  std::string keys;
  std::vector<Entry> entries;
  for (const Entry& entry : m_entries) {
    const std::string key(KeyOf(entry));
    if (!keep(key)) continue;
    entries.push_back({static_cast<uint32_t>(keys.size()), entry.size, entry.rows});
    keys += key;
  }
  if (entries.size() == m_entries.size()) return false;
  m_keys.swap(keys);
  m_entries.swap(entries);
  m_sorted = m_entries.size();
  return true;
}

void CopyRowCounts::ForEach(
    const std::function<void(const std::string&, long long)>& visit) const {
  for (const Entry& entry : m_entries) visit(std::string(KeyOf(entry)), entry.rows);
}
