// The platform services, on whichever backend this build has: posix.cpp on
// Linux, win32.cpp on Windows (run under Wine). No OS header here: the tests
// go through platform.h and the standard library only.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A name no other test run uses at the same time.
std::string UniqueName(const std::string& prefix) {
  // The random number separates runs that start at the same tick, and the tick count separates
  // runs that happen to draw the same number.
  std::random_device device;
  auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + "-" + std::to_string(device()) + "-" + std::to_string(ticks);
}

// gtest builds a new fixture object for each test, so a test starts with its own TempFolder and
// sees no files of another one. Path turns a name relative to that folder into the full path the
// platform calls get.
class PlatformTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return folder_.Path(relative); }
  void WriteFile(const std::string& relative, const std::string& content) const {
    folder_.Write(relative, content);
  }
  TempFolder folder_;
  // Refers to the path held by folder_, so folder_ must stay declared above it: members are
  // initialised in the order of their declaration.
  const fs::path& root_ = folder_.root();
};

// ListFolder takes a pattern, not a bare folder, and its answer includes the "." and ".." entries,
// so a caller that walks a tree has to skip them itself.
TEST_F(PlatformTest, ListFolderGivesEntriesWithAttributes) {
  fs::create_directory(root_ / "sub");
  WriteFile("file.txt", "x");
  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  ASSERT_TRUE(platform::ListFolder(Path("*"), &entries, &error));
  bool sawSub = false, sawFile = false, sawDot = false;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.name == "sub") {
      sawSub = true;
      // Only the directory bit is looked at, since an entry may carry other attribute bits that
      // differ between systems.
      EXPECT_NE(entry.attributes & platform::kAttributeDirectory, 0u);
    } else if (entry.name == "file.txt") {
      sawFile = true;
      EXPECT_EQ(entry.attributes & platform::kAttributeDirectory, 0u);
    } else if (entry.name == ".") {
      sawDot = true;
    }
  }
  EXPECT_TRUE(sawSub);
  EXPECT_TRUE(sawFile);
  EXPECT_TRUE(sawDot);
  // The flags above can't notice a doubled or foreign entry; the count does.
  EXPECT_EQ(entries.size(), 4u);  // ".", "..", "sub", "file.txt"
}

TEST_F(PlatformTest, ListFolderOfMissingFolderFails) {
  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  // The folder part of the pattern is what is missing here. That is a failure with a code, not a
  // success with an empty list.
  EXPECT_FALSE(platform::ListFolder(Path("missing/*"), &entries, &error));
  EXPECT_NE(error, 0u);
}

TEST_F(PlatformTest, DeleteOneFileDeletesAndFailsOnMissingFile) {
  WriteFile("gone.txt", "abc");
  unsigned error = 0;
  EXPECT_TRUE(platform::DeleteOneFile(Path("gone.txt"), &error));
  EXPECT_FALSE(platform::PathExists(Path("gone.txt")));
  // Set back to zero so that the check below proves the failing call stored a code itself.
  error = 0;
  EXPECT_FALSE(platform::DeleteOneFile(Path("gone.txt"), &error));
  EXPECT_NE(error, 0u);
}

TEST_F(PlatformTest, SyncFileSyncsFilesAndFoldersAndFailsOnAMissingPath) {
  // Nothing else creates the folder "copy": the helper makes it on the way, and the folder is then
  // synced as a path of its own.
  WriteFile("copy/t.MYD", "rows");
  unsigned error = 0;
  EXPECT_TRUE(platform::SyncFile(Path("copy/t.MYD"), &error));
  EXPECT_TRUE(platform::SyncFile(Path("copy"), &error));
  // Syncing must leave the content alone: "rows" is still 4 bytes long.
  EXPECT_EQ(platform::FileSize(Path("copy/t.MYD")), 4);
  EXPECT_FALSE(platform::SyncFile(Path("copy/t.MYI"), &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
}

TEST_F(PlatformTest, DeleteTreeRemovesATree) {
  // Files lie at two depths, so a deletion that handles only the top level, or only empty folders,
  // would leave something behind.
  fs::create_directories(root_ / "tree" / "a" / "b");
  WriteFile("tree/a/b/file.txt", "data");
  WriteFile("tree/top.txt", "data");
  // Unlike the calls that return bool and fill an error, this one returns the code itself, with 0
  // for success.
  EXPECT_EQ(platform::DeleteTree(Path("tree")), 0u);
  EXPECT_FALSE(platform::PathExists(Path("tree")));
}

TEST_F(PlatformTest, DeleteTreeOfMissingPathAnswersNotFound) {
  unsigned code = platform::DeleteTree(Path("missing"));
  // Wine's shell answers ERROR_FILE_NOT_FOUND there.
  EXPECT_TRUE(code == platform::kShellPathNotFound || code == platform::kErrorFileNotFound)
      << code;
}

TEST_F(PlatformTest, CreateFolderTreeMakesParentsThenSaysAlreadyExists) {
  std::string folder = Path("x/y/z");
  EXPECT_EQ(platform::CreateFolderTree(folder), 0u);
  EXPECT_TRUE(fs::is_directory(root_ / "x" / "y" / "z"));
  // A folder that is already there is answered with a code other than 0, so a caller that only
  // wants it to exist must accept this code as well.
  EXPECT_EQ(platform::CreateFolderTree(folder), platform::kErrorAlreadyExists);
}

TEST_F(PlatformTest, FileSizeOfAFileAndOfAMissingOne) {
  WriteFile("five.bin", "12345");
  EXPECT_EQ(platform::FileSize(Path("five.bin")), 5);
  // The size is signed so that -1 can mean "no such file" and stay apart from 0, the size of an
  // empty file.
  EXPECT_EQ(platform::FileSize(Path("missing.bin")), -1);
}

TEST_F(PlatformTest, DiskSpaceOfTheTemporaryFolder) {
  // Both start at zero, so the check for a total above zero shows that the call filled it in.
  uint64_t freeBytes = 0, totalBytes = 0;
  unsigned error = 0;
  ASSERT_TRUE(platform::DiskSpace(root_.string(), &freeBytes, &totalBytes, &error)) << error;
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
}

TEST_F(PlatformTest, OpenAppendSharedAppends) {
  // The file is opened anew for each line. A mode that truncates would lose "one" at the second
  // opening, and closing flushes each line before the file is read back.
  for (const char* line : {"one\n", "two\n"}) {
    std::FILE* file = platform::OpenAppendShared(Path("log.txt"));
    ASSERT_NE(file, nullptr);
    std::fputs(line, file);
    std::fclose(file);
  }
  std::ifstream in(root_ / "log.txt");
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "one");
  EXPECT_EQ(second, "two");
}

TEST_F(PlatformTest, CreateOrOpenFileCreatesOrKeepsTheContent) {
  WriteFile("kept", "left by a failed run");
  unsigned error = 0;
  ASSERT_TRUE(platform::CreateOrOpenFile(Path("kept"), &error)) << error;
  // An existing file must be opened without truncating it; its bytes are compared, as the call's
  // success alone would not show a loss.
  EXPECT_EQ(TempFolder::ReadBytes(Path("kept")), "left by a failed run");
  ASSERT_TRUE(platform::CreateOrOpenFile(Path("new"), &error)) << error;
  EXPECT_TRUE(platform::PathExists(Path("new")));
  EXPECT_EQ(platform::FileSize(Path("new")), 0);
  // Only the file is created, never its parent: a missing folder makes the call fail.
  EXPECT_FALSE(platform::CreateOrOpenFile(Path("missing/new"), &error));
  EXPECT_NE(error, 0u);
}

TEST_F(PlatformTest, PrivateFileIsPrivateToItsOwner) {
  unsigned error = 0;
  ASSERT_TRUE(platform::WritePrivateFile(Path("private.ini"), "secret", &error)) << error;
  EXPECT_TRUE(platform::IsPrivateToOwner(Path("private.ini")));
  EXPECT_EQ(platform::FileSize(Path("private.ini")), 6);
  // A file that isn't there counts as not private, so a false answer alone doesn't tell a caller
  // that the file exists.
  EXPECT_FALSE(platform::IsPrivateToOwner(Path("missing.ini")));
}

TEST_F(PlatformTest, OpenReadTextAndFileWriteTime) {
  WriteFile("text.txt", "line\n");
  std::FILE* file = platform::OpenReadText(Path("text.txt"));
  ASSERT_NE(file, nullptr);
  // The 5 characters of the line and the closing zero fit into the 16 bytes, so one fgets returns
  // the whole line with its line break.
  char buffer[16] = {};
  EXPECT_NE(std::fgets(buffer, sizeof buffer, file), nullptr);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer), "line\n");
  EXPECT_EQ(platform::OpenReadText(Path("missing.txt")), nullptr);
  EXPECT_NE(platform::FileWriteTime(Path("text.txt")), 0);
  // 0 is the answer for a missing file, which is why a present one must give something else.
  EXPECT_EQ(platform::FileWriteTime(Path("missing.txt")), 0);
}

TEST_F(PlatformTest, RenameOverReplacesTheTarget) {
  WriteFile("new.txt", "new");
  WriteFile("old.txt", "old-content");
  unsigned error = 0;
  // The target exists already, and its 11 bytes must give way to the 3 of "new": a size of 3
  // afterwards shows a replacement and not an append.
  ASSERT_TRUE(platform::RenameOver(Path("new.txt"), Path("old.txt"), &error)) << error;
  EXPECT_FALSE(platform::PathExists(Path("new.txt")));
  EXPECT_EQ(platform::FileSize(Path("old.txt")), 3);
  // The source went away with the first rename, so the same call now has nothing to move and must
  // report it.
  EXPECT_FALSE(platform::RenameOver(Path("new.txt"), Path("old.txt"), &error));
  EXPECT_NE(error, 0u);
}

// Callers compare against the Windows codes on both systems, so the POSIX backend has to translate
// its own errors to them. The cases share their files and run in order: each failing call must
// leave present.txt in place for the ones after it.
TEST_F(PlatformTest, FailuresAnswerWithTheWindowsCodes) {
  fs::create_directory(root_ / "folder");
  WriteFile("present.txt", "x");
  const std::string missing = Path("missing.txt");
  const std::string folder = Path("folder");
  const std::string present = Path("present.txt");
  struct Case {
    const char* what;
    // The lambdas hold the path strings by reference, so those strings must outlive the loop that
    // makes the calls.
    std::function<bool(unsigned* error)> call;
    unsigned code;
  };
  const Case cases[] = {
      {"delete a missing file", [&](unsigned* e) { return platform::DeleteOneFile(missing, e); },
       platform::kErrorFileNotFound},
      {"delete a folder as a file", [&](unsigned* e) { return platform::DeleteOneFile(folder, e); },
       platform::kErrorAccessDenied},
      {"rename a missing file",
       [&](unsigned* e) { return platform::RenameOver(missing, present, e); },
       platform::kErrorFileNotFound},
      {"write a private file over a present one",
       [&](unsigned* e) { return platform::WritePrivateFile(present, "y", e); },
       platform::kErrorFileExists},
  };
  for (const Case& c : cases) {
    // A fresh zero for each case, so a code left by the case before can't pass for this one's.
    unsigned error = 0;
    EXPECT_FALSE(c.call(&error)) << c.what;
    EXPECT_EQ(error, c.code) << c.what;
  }
}

TEST(Platform, SystemMessageTextKnowsTheCommonCodes) {
  // The wording differs between systems (and Wine): only its presence is checked.
  for (unsigned code : {platform::kErrorFileNotFound, platform::kErrorPathNotFound,
                        platform::kErrorAccessDenied, platform::kErrorFileExists}) {
    std::string text = platform::SystemMessageText(code);
    EXPECT_FALSE(text.empty()) << code;
    // The message texts of Windows end in a line break of their own, which has to be cut off
    // before the text can stand inside a log line.
    EXPECT_NE(text.back(), '\n') << code;
    EXPECT_NE(text.back(), '\r') << code;
  }
}

TEST(Platform, RunShellGivesTheExitCode) {
  int errorNumber = 0;
  // The plain exit code is expected, not the wait status that POSIX system() returns, in which an
  // exit code of 3 appears as 768.
  EXPECT_EQ(platform::RunShell("exit 3", &errorNumber), 3);
  EXPECT_EQ(platform::RunShell("exit 0", &errorNumber), 0);
}

TEST(Platform, AnsiToUtf8RoundTripsPlainAscii) {
  std::string utf8, reason;
  ASSERT_TRUE(platform::AnsiToUtf8("plain ASCII 123 !?", &utf8, &reason)) << reason;
  EXPECT_EQ(utf8, "plain ASCII 123 !?");
  // Empty input is a success with empty output. The string still holds the earlier text at this
  // point, so the call also has to replace it.
  ASSERT_TRUE(platform::AnsiToUtf8("", &utf8, &reason)) << reason;
  EXPECT_EQ(utf8, "");
}

TEST(Platform, ModuleFileNameAndCurrentDirectoryAreKnown) {
  EXPECT_FALSE(platform::ModuleFileName().empty());
  EXPECT_FALSE(platform::CurrentDirectory().empty());
}

TEST(Platform, LocalTimeOfNow) {
  std::tm now{};
  ASSERT_TRUE(platform::LocalTime(std::time(nullptr), &now));
  // tm_year counts from 1900, so 120 stands for 2020.
  EXPECT_GE(now.tm_year, 120);  // 2020 or later
}

TEST(Platform, SecondInstanceMarkerInTheSameProcessSeesTheFirst) {
  // A name of its own: other test runs may be going on meanwhile.
  std::string name = "Global\\" + UniqueName("FerrowickTest");
  // The call returns a state and no handle, so the marker has to outlive the call for the second
  // one to find it.
  EXPECT_EQ(platform::CreateInstanceMarker(name), platform::InstanceMarker::kCreated);
  EXPECT_EQ(platform::CreateInstanceMarker(name), platform::InstanceMarker::kAlreadyExists);
#ifndef _WIN32
  // posix.cpp keeps a lock file in the temporary folder; the event of the
  // Windows build goes away with the process.
  std::string fileName = name;
  // A backslash separates the "Global" prefix from the rest of the name; the lock file has an
  // underscore there, as in "Global_FerrowickTest-...".
  fileName.replace(fileName.find('\\'), 1, "_");
  std::error_code ignored;
  // The overload with an error code doesn't throw, so a lock file that can't be removed doesn't
  // fail the test.
  fs::remove(fs::temp_directory_path() / (fileName + ".lock"), ignored);
#endif
}

// A failed connect returns null but leaves the handle from mysql_init valid: the error number and
// text are read from it, and it must still be closed to be freed.
TEST(MysqlClient, InitialisesAndFailsCleanlyOnAClosedPort) {
  MYSQL* mysql = mysql_init(nullptr);
  ASSERT_NE(mysql, nullptr);
  unsigned int timeout = 5;
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  // Port 1 (tcpmux) has no listener on a test machine.
  MYSQL* connected = mysql_real_connect(mysql, "127.0.0.1", "nobody", "", nullptr, 1, nullptr, 0);
  EXPECT_EQ(connected, nullptr);
  EXPECT_NE(mysql_errno(mysql), 0u);
  EXPECT_STRNE(mysql_error(mysql), "");
  mysql_close(mysql);
}

// Shows that the linked SQLite library works on real files: the rows are written over one
// connection, which is closed, and read over a second one.
TEST_F(PlatformTest, SqliteWritesAndReadsAFile) {
  std::string file = Path("test.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr),
            SQLITE_OK);
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT);"
                         "INSERT INTO t (v) VALUES ('alpha'), ('beta');",
                         nullptr, nullptr, &message),
            SQLITE_OK)
      << (message != nullptr ? message : "");
  // On success the message is still null, which sqlite3_free accepts.
  sqlite3_free(message);
  sqlite3_close(db);

  // Opened again: the rows came from the file.
  db = nullptr;
  // Read-only and without the create flag, so a file that was never written makes the opening fail
  // instead of giving an empty database.
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> values;
  // SQLite calls this once for each row. It captures nothing, so that it converts to a C function
  // pointer, and gets the vector through the void pointer instead; a return value other than 0
  // would abort the query.
  auto collect = [](void* out, int columns, char** fields, char**) -> int {
    if (columns == 1 && fields[0] != nullptr)
      static_cast<std::vector<std::string>*>(out)->push_back(fields[0]);
    return 0;
  };
  message = nullptr;
  // The keys are given out in the order of insertion, so sorting by k makes the expected order of
  // the values certain.
  EXPECT_EQ(sqlite3_exec(db, "SELECT v FROM t ORDER BY k;", collect, &values, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
  EXPECT_EQ(values, (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_GT(platform::FileSize(file), 0);
}

}  // namespace
