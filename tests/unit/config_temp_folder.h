// A fresh temporary folder for one configuration test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// The folder lives as long as the object, so a path from Path or Write is good only until the
// destructor runs. Copying is ruled out because the first copy destroyed would remove the folder
// under the other.
class ConfigTempFolder {
 public:
  ConfigTempFolder() {
    // Needs a running test: outside one there is no test info to build the name from.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("fw-config-") + test->test_suite_name() + "-" + test->name() +
                       "-" + std::to_string(std::random_device()());
    // Parameterized tests have slashes in their names, which would turn one folder into nested
    // ones.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    m_root = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(m_root);
  }
  ~ConfigTempFolder() {
    // The overload with an error code does not throw, and a destructor must not.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  ConfigTempFolder(const ConfigTempFolder&) = delete;
  ConfigTempFolder& operator=(const ConfigTempFolder&) = delete;

  std::string Path(const std::string& name) const { return (m_root / name).string(); }

  // Writes the bytes exactly as given (no line-end translation).
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = Path(name);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the caller gets its path.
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
