// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards. Paths come back in the system's own form
// (backslashes on Windows); relative names are written with slashes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "fw-test-" + std::to_string(std::random_device()());
    if (test != nullptr) name += std::string("-") + test->test_suite_name() + "-" + test->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    m_root = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(m_root);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return m_root; }

  std::string Path(const std::string& relative) const {
    return (m_root / relative).make_preferred().string();
  }

  // Writes the bytes exactly as given (no line-end translation), creating
  // the folders on the way; returns the file's path.
  std::string Write(const std::string& relative, const std::string& bytes) const {
    std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path m_root;
};
