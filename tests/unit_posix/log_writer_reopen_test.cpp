// POSIX-only: the failing device the test writes to exists only there.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/log.h"
#include "logging/log_writer.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogWriter, ReopensWithANewRunMarkAfterAFailedWrite) {
  // The log path is a link: first to a device that refuses every write,
  // then to a real file.
  fs::path folder = fs::temp_directory_path() / ("fw-logfail-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path link = folder / "run.log";
  fs::path target = folder / "real.log";
  fs::create_symlink("/dev/full", link);
  std::string previous = GetLogPath();
  SetLogPath(link.string());
  FW_LOG('E', "lost");
  fs::remove(link);
  fs::create_symlink(target, link);
  FW_LOG('E', "kept");
  FW_LOG('E', "kept too");
  SetLogPath(previous);

  std::string text = ReadAll(target.string());
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_EQ(text.rfind("\n++++++++++W+++++++++++\n", 0), 0u) << text;
  EXPECT_NE(text.find("| kept\n"), std::string::npos);
  EXPECT_NE(text.find("| kept too\n"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
