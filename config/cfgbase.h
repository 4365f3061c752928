// A checksummed key-value store of texts held in memory; a derived class
// keeps it in a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class cfgbase {
 public:
  // The word the checksum starts from; every writer and reader of a store
  // shares it. An empty store has this checksum.
  static constexpr uint32_t kChecksumStart = 0x5A3C96E1u;
  // The key of the row that holds the checksum in a file; no entry may use it.
  static constexpr const char* kChecksumKey = "$$checksum$$";

  virtual ~cfgbase() = default;

  // The start word with every byte of every key and then its value, in key
  // order, XORed into byte lanes 0, 1, 2, 3, 0, ... (byte 0 least significant).
  virtual uint32_t GetChecksum() const;
  // Adds the file's rows to the entries; true when every row was read and the
  // checksum matches the one stored in the file.
  virtual bool Read(const std::string& path) = 0;
  // True when the file now holds exactly the entries and their checksum; on
  // failure the file is left as it was.
  virtual bool Write(const std::string& path) = 0;
  // Copies path + ".bak" over path.
  virtual bool Restore(const std::string& path) = 0;
  // Copies path over path + ".bak".
  virtual bool Backup(const std::string& path) = 0;

  // False for an empty key; otherwise sets (or overwrites) the key's value.
  bool SetValue(const std::string& key, const std::string& value);
  // Removes the key; true when it was there.
  bool EraseValue(const std::string& key) { return m_entries.erase(key) != 0; }
  const std::map<std::string, std::string>& Entries() const { return m_entries; }
  // The checksum found in the file by the last Read (0 when none).
  uint32_t StoredChecksum() const { return m_storedChecksum; }

 protected:
  std::map<std::string, std::string> m_entries;
  uint32_t m_storedChecksum = 0;
};
