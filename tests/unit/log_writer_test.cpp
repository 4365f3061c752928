/*
 * Checks the shape of log lines and time stamps, the creation of the log's folders and the text
 * for system error codes. The log path is shared by the whole process: tests either capture the
 * log with LogCapture or set a path of their own and put the previous one back. Lines are written
 * through FW_LOG or directly through WriteLog and then read back as text.
 */
#include "logging/log_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <fstream>
#include <regex>
#include <sstream>

#include "logging/log.h"
#include "platform/platform.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

namespace {

// The random number keeps test runs at the same time from working in, and deleting, each other's
// folder.
std::string UniqueName(const std::string& stem) {
  std::random_device random;
  return stem + std::to_string(random());
}

std::string ReadAll(const std::string& path) {
  // Text mode: the log is written in text mode (CRLF line ends on Windows).
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LogWriter, LineFormatAndRunMark) {
  LogCapture log;
  FW_LOG('E', "delete %s failed!", "x");
  FW_LOG('T', "second");
  std::string text = log.Text();
  EXPECT_EQ(text.rfind("\n++++++++++W+++++++++++\n", 0), 0u);
  std::regex line(
      R"(\n\d\d-\d\d \d\d:\d\d:\d\d E log_writer_test\.cpp:\d+ *\| delete x failed!\n)"
      R"(\d\d-\d\d \d\d:\d\d:\d\d T log_writer_test\.cpp:\d+ *\| second\n$)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  // One run mark per opening.
  EXPECT_EQ(text.find("++++W", 10), std::string::npos);
}

TEST(LogWriter, LineNumberIsLeftAlignedInFourCharactersAndWidens) {
  LogCapture log;
  // Fourteen characters and the terminating null.
  char stamp[15];
  LogTimeStamp(stamp);
  // The number 7 is padded to "7   |", while 12345 takes its five characters and pushes the bar to
  // the right instead of being cut. The base name is found behind either kind of slash.
  WriteLog("%s %c %s:%-4d| %s\n", stamp, 'D', SourceBaseName("a/b\\c.cpp"), 7, "short");
  WriteLog("%s %c %s:%-4d| %s\n", stamp, 'D', SourceBaseName("c.cpp"), 12345, "long");
  std::string text = log.Text();
  EXPECT_NE(text.find(" D c.cpp:7   | short\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" D c.cpp:12345| long\n"), std::string::npos) << text;
}

TEST(LogWriter, TimeStampHasFourteenCharacters) {
  char stamp[15];
  LogTimeStamp(stamp);
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d)"))) << stamp;
}

TEST(LogWriter, CreatesTheDateFolderOnTheFirstLine) {
  fs::path root = fs::temp_directory_path() / UniqueName("fw-logdir-");
  fs::remove_all(root);
  std::string previous = GetLogPath();
  char* name = MakeLogFileName((root.string() + "\\log\\ferrowick\\").c_str());
  ASSERT_NE(name, nullptr);
  std::string path = name;
  // The name comes from new[] and belongs to the caller; the copy in path is used from here on.
  delete[] name;
  EXPECT_TRUE(std::regex_search(path, std::regex(R"(\\\d{4}-\d\d-\d\d\\\d{6}\.log$)"))) << path;
  SetLogPath(path);
  FW_LOG('I', "first line");
  SetLogPath(previous);

  std::string native = path;
  // The log path is written with backslashes, which only Windows takes as separators; with forward
  // slashes the file opens on other systems as well.
  for (char& c : native) c = c == '\\' ? '/' : c;
  std::string text = ReadAll(native);
  EXPECT_EQ(text.rfind("\n++++++++++W+++++++++++\n", 0), 0u);
  EXPECT_NE(text.find("| first line\n"), std::string::npos);
  fs::remove_all(root);
}

TEST(LogWriter, CreateParentFoldersReportsAnExistingFolder) {
  fs::path folder = fs::temp_directory_path() / UniqueName("fw-parents-");
  fs::remove_all(folder);
  std::string file = folder.string() + "\\a\\b\\c.log";
  EXPECT_EQ(CreateParentFolders(file), 0u);
  EXPECT_EQ(file, folder.string() + "\\a\\b\\c.log");  // restored
  EXPECT_TRUE(fs::is_directory(folder / "a" / "b"));
  // The same call now finds both folders there and says so, though nothing went wrong. Callers
  // must not take every result other than 0 for a failure.
  EXPECT_EQ(CreateParentFolders(file), platform::kErrorAlreadyExists);
  fs::remove_all(folder);
}

TEST(LogWriter, SysErrorTextWithAndWithoutMessage) {
  char buffer[1024];
  // 0x7ffffff1 is 2147483633, a code without a message, so the number stands alone in the
  // brackets. The text for code 2 depends on the system, which is why only its beginning and end
  // are compared.
  EXPECT_EQ(std::string(GetSysErrorText(0x7ffffff1u, buffer)), "(2147483633)");
  std::string known = GetSysErrorString(2);
  EXPECT_EQ(known.rfind("(2:", 0), 0u) << known;
  EXPECT_EQ(known.back(), ')');
}

}  // namespace
