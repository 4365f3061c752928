// The row counts of backup copies, each under a key that names its copy. A
// run holds tens of thousands of them from its backup to its restore, so
// each costs its key's bytes and two words, not a tree node and two strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CopyRowCounts {
 public:
  // Sets the count of key, replacing the one it had.
  void Set(const std::string& key, long long rows);
  // The count of key, or -1 when it has none.
  long long Find(const std::string& key) const;
  // Makes room for entries more keys of keyBytes bytes in all: grown by
  // doubling, the counts would hold up to twice their size.
  void Reserve(size_t entries, size_t keyBytes);
  // How many keys have a count.
  size_t Size() const { return m_entries.size(); }
  // Forgets the count of every key that keep refuses; true when one went.
  bool KeepOnly(const std::function<bool(const std::string&)>& keep);
  // Every key with its count, in no set order.
  void ForEach(const std::function<void(const std::string&, long long)>& visit) const;

 private:
  struct Entry {
    uint32_t offset;
    uint32_t size;
    long long rows;
  };
  std::string_view KeyOf(const Entry& entry) const;
  // The entry of key, or null.
  Entry* Lookup(std::string_view key);
  const Entry* Lookup(std::string_view key) const;
  // Sorts the entries set since the last merge in among the others.
  void Merge();

  // Every key's bytes, one after the other.
  std::string m_keys;
  // Entries before m_sorted are in key order; the few after them are the
  // latest set, searched one by one until the next merge. No key twice.
  std::vector<Entry> m_entries;
  size_t m_sorted = 0;
};
