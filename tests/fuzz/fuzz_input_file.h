// The file a fuzz target hands to a reader: one path in a folder of its own
// under the temporary folder, rewritten with each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_check.h"

class FuzzInputFile {
 public:
  explicit FuzzInputFile(const std::string& fileName) {
    m_folder = std::filesystem::temp_directory_path() /
               ("ferrowick-fuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(m_folder);
    m_path = (m_folder / fileName).string();
  }
  ~FuzzInputFile() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  const std::string& Path() const { return m_path; }

  // Replaces the folder's content with the file, of exactly these bytes.
  // A new file each time: truncating the old one would make ext4 write it
  // out at every close.
  void Write(const uint8_t* data, size_t size) const {
    Clear();
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good());
  }

  // Empties the folder, also of what a reader left beside the file (SQLite
  // may leave its own files there), so that no input sees another's. The
  // folder itself stays: making it anew each time is slow on ext4.
  void Clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

 private:
  std::filesystem::path m_folder;
  std::string m_path;
};
