// Deleting InnoDB's shared files, and the mysqladmin shutdown for a file that
// resists: the account travels in a private option file, never on a command
// line or in the log.
#include "common/db_file_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DbFileRemovalTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  void Touch(const std::string& name) const { std::ofstream(root_ / name).put('x'); }

  TempFolder folder_;
  const fs::path& root_ = folder_.root();
  LogCapture log_;
};

TEST_F(DbFileRemovalTest, DeletesEveryPathInOrderWithoutMysqladmin) {
  Touch("ib_logfile0");
  Touch("ib_logfile1");
  fs::create_directories(root_ / "folder" / "inner");
  Touch("folder/inner/file");
  const std::vector<std::string> paths = {Path("ib_logfile0"), Path("folder"),
                                          Path("ib_logfile1")};
  const MysqladminAccount account{"admin", "secret", Path("")};

  EXPECT_TRUE(RemoveDbFiles(paths, Path("mysqladmin-not-run"), account));

  size_t previous = 0;
  for (const std::string& path : paths) {
    EXPECT_FALSE(fs::exists(path)) << path;
    size_t at = log_.Find("| DELETE:" + path + " ret=0\n");
    ASSERT_NE(at, std::string::npos) << path << "\n" << log_.Text();
    EXPECT_GE(at, previous) << path;
    previous = at;
  }
  EXPECT_EQ(log_.CountMessage("rm innodb database files(3) success!"), 1);
  EXPECT_FALSE(log_.Contains("failed"));
  EXPECT_FALSE(log_.Contains("mysqladmin-not-run"));
}

TEST_F(DbFileRemovalTest, EmptyListReportsFalse) {
  EXPECT_FALSE(RemoveDbFiles({}, Path("mysqladmin"), MysqladminAccount{}));
  EXPECT_EQ(log_.CountMessage("rm innodb database files(0) success!"), 1);
}

TEST(MysqladminOptionText, QuotesAndEscapesBothValues) {
  const struct {
    std::string user;
    std::string password;
    std::string text;
  } cases[] = {
      {"root", "plain", "[mysqladmin]\nuser=\"root\"\npassword=\"plain\"\n"},
      {"fw admin", "#;' x", "[mysqladmin]\nuser=\"fw admin\"\npassword=\"#;' x\"\n"},
      {"a\"b", "c\\d\"e", "[mysqladmin]\nuser=\"a\\\"b\"\npassword=\"c\\\\d\\\"e\"\n"},
      {"u", "line\r\nbreak", "[mysqladmin]\nuser=\"u\"\npassword=\"line\\r\\nbreak\"\n"},
      {"u", "", "[mysqladmin]\nuser=\"u\"\npassword=\"\"\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MysqladminOptionText(c.user, c.password), c.text) << c.password;
  }
}

TEST_F(DbFileRemovalTest, PrivateFileIsNeverWrittenOverAnExistingOne) {
  unsigned error = 0;
  ASSERT_TRUE(platform::WritePrivateFile(Path("private"), "first", &error));
  EXPECT_EQ(ReadText(root_ / "private"), "first");
  EXPECT_FALSE(platform::WritePrivateFile(Path("private"), "second", &error));
  EXPECT_NE(error, 0u);
  EXPECT_EQ(ReadText(root_ / "private"), "first");
}

#ifndef _WIN32
// A file of the proc file system: its deletion fails, even for root.
constexpr char kUndeletable[] = "/proc/self/status";

// A stand-in mysqladmin that records its arguments, and the option file's
// text and mode while it runs.
class MysqladminFallbackTest : public DbFileRemovalTest {
 protected:
  void SetUp() override {
    DbFileRemovalTest::SetUp();
    std::ofstream(root_ / "mysqladmin")
        << "#!/bin/sh\n"
           "printf '%s\\n' \"$@\" >'" << Path("args") << "'\n"
           "file=${1#--defaults-extra-file=}\n"
           "cat \"$file\" >'" << Path("option-text") << "'\n"
           "stat -c %a \"$file\" >'" << Path("option-mode") << "'\n";
    fs::permissions(root_ / "mysqladmin", fs::perms::owner_all);
  }
  std::string Mysqladmin() const { return Path("mysqladmin"); }
};

TEST_F(MysqladminFallbackTest, ShutdownGetsTheAccountThroughAPrivateOptionFile) {
  const std::string password = "pw #;\"x\\y";
  const MysqladminAccount account{"fw admin", password, Path("")};
  const std::string optionFile = Path("ferrowick-mysqladmin.cnf");

  EXPECT_TRUE(RemoveDbFiles({kUndeletable}, Mysqladmin(), account));

  EXPECT_EQ(ReadText(root_ / "args"),
            "--defaults-extra-file=" + optionFile + "\nshutdown\n");
  EXPECT_EQ(ReadText(root_ / "option-text"),
            "[mysqladmin]\nuser=\"fw admin\"\npassword=\"pw #;\\\"x\\\\y\"\n");
  EXPECT_EQ(ReadText(root_ / "option-mode"), "600\n");
  EXPECT_FALSE(fs::exists(optionFile));

  const std::string failed = "delete " + std::string(kUndeletable) + " failed!";
  const std::string failedAgain = "delete " + std::string(kUndeletable) + " failed again!";
  EXPECT_EQ(log_.CountMessage(failed), 1);
  EXPECT_EQ(log_.CountMessage(failedAgain), 1);
  EXPECT_LT(log_.Find(failed), log_.Find(Mysqladmin()));
  EXPECT_LT(log_.Find(Mysqladmin()), log_.Find(failedAgain));
  EXPECT_EQ(log_.CountMessage("rm innodb database files(1) success!"), 1);
  EXPECT_FALSE(log_.Contains("pw #")) << log_.Text();
  EXPECT_EQ(ReadText(root_ / "args").find("pw #"), std::string::npos);
}

TEST_F(MysqladminFallbackTest, WithoutAnAccountTheShutdownIsSkippedButTheRetryIsMade) {
  const MysqladminAccount account{"", "unused", Path("")};

  EXPECT_TRUE(RemoveDbFiles({kUndeletable}, Mysqladmin(), account));

  EXPECT_FALSE(fs::exists(root_ / "args"));
  EXPECT_EQ(log_.CountMessage("no mysqladmin account configured, skip shutdown for " +
                              std::string(kUndeletable)),
            1);
  EXPECT_EQ(log_.CountMessage("delete " + std::string(kUndeletable) + " failed again!"), 1);
  EXPECT_FALSE(log_.Contains("unused"));
}
#endif

}  // namespace
