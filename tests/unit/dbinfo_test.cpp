/*
 * Checks the reader of "key=value" database settings by writing small texts to a temporary folder,
 * loading them with readConfig and asking the getters. Loading judges only the shape of the lines;
 * whether a number is usable is decided by the getter, so a bad port or count still loads.
 * readConfig has to run before the getters have anything to give. Settings taken in before a
 * failure remain available.
 */
#include "config/dbinfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

// One text and its expected outcome; error is empty exactly where ok is true, so a success must
// leave no error text.
struct ReadCase {
  const char* title;
  std::string content;
  bool ok;
  std::string error;
};

// Blank lines are tolerated at the start and end of the text but not between settings, where they
// count as lines without "=". A file with nothing but blanks is refused as well. There is no
// comment syntax: "#note=x" passes as a setting with the key "#note", while "# note" fails for
// want of "=".
TEST(DbInfo, ReadConfigAcceptsOrRefusesTheWholeFile) {
  const std::string kBad = "set config information error!";
  const ReadCase cases[] = {
      {"plain", "host=h\nport=1", true, ""},
      {"blank lines at both ends", "\n \n\t\nhost=h\nport=1\n\n\n  \n", true, ""},
      {"empty line between settings", "host=h\n\nport=1\n", false, kBad},
      {"blank line between settings", "host=h\n \t \nport=1\n", false, kBad},
      {"line without equals", "host=h\nport\n", false, kBad},
      {"empty file", "", false, kBad},
      {"blank file", " \r\n\t\n", false, kBad},
      {"hash starts a key, not a comment", "#note=x\nhost=h", true, ""},
      {"hash line without equals", "# note\nhost=h", false, kBad},
      {"empty key and value", "=\nhost=h", true, ""},
  };
  TempFolder folder;
  for (const ReadCase& c : cases) {
    DbInfo info(folder.Write("dbinfo.conf", c.content));
    EXPECT_EQ(info.readConfig(), c.ok) << c.title;
    EXPECT_EQ(info.GetErrorText(), c.error) << c.title;
  }
}

TEST(DbInfo, MissingFileFailsToOpen) {
  TempFolder folder;
  DbInfo info(folder.Path("absent.conf"));
  EXPECT_FALSE(info.readConfig());
  EXPECT_EQ(info.GetErrorText(), "open db info config error!");
}

// Lines are taken in order up to the first bad one. The empty third line stops the reading, so
// host and user are set and password, which follows it, stays empty.
TEST(DbInfo, SettingsBeforeABadLineStay) {
  TempFolder folder;
  DbInfo info(folder.Write("dbinfo.conf", "host=h\nuser=u\n\npassword=p\n"));
  EXPECT_FALSE(info.readConfig());
  EXPECT_EQ(info.GetHost(), "h");
  EXPECT_EQ(info.GetUser(), "u");
  EXPECT_EQ(info.GetPassword(), "");
}

TEST(DbInfo, FourLineExampleWithEitherLineEnd) {
  TempFolder folder;
  // The loop variable is a std::string, not a const char*, because the + below needs a string on
  // one side.
  for (const std::string eol : {"\n", "\r\n"}) {
    std::string content = "host = 127.0.0.1 " + eol + "port=3306" + eol + "dbcount=1" + eol +
                          "dbname0=yqlog" + eol;
    DbInfo info(folder.Write("dbinfo.conf", content));
    ASSERT_TRUE(info.readConfig()) << info.GetErrorText();
    // Blanks around the key and the value are dropped, and with "\r\n" the carriage return must go
    // too, or "3306\r" would not count as a number.
    EXPECT_EQ(info.GetHost(), "127.0.0.1");
    EXPECT_EQ(info.GetPort(), 3306);
    EXPECT_EQ(info.GetDefaultDbName(), "yqlog");
    std::vector<DbEntry> list = info.GetDbList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].dbname, "yqlog");
    EXPECT_EQ(list[0].dbdepict, "");
  }
}

// A line is split at its first "=", so "password=a=b" gives "a=b". Outer blanks go, but the inner
// space and the closing backslash of the path stay, and quotes are ordinary characters. An unknown
// key does no harm.
TEST(DbInfo, TextValues) {
  TempFolder folder;
  DbInfo info(folder.Write("dbinfo.conf",
                           "user =  root\npassword=a=b\nfilepath= D:\\att dir \\ \n"
                           "host=\"quoted\"\nuser=second\nunknown=kept\n"));
  ASSERT_TRUE(info.readConfig());
  EXPECT_EQ(info.GetUser(), "root");  // the first occurrence counts
  EXPECT_EQ(info.GetPassword(), "a=b");
  EXPECT_EQ(info.GetFilePath(), "D:\\att dir \\");
  EXPECT_EQ(info.GetHost(), "\"quoted\"");
  EXPECT_EQ(info.GetDefaultDbName(), "");
}

// -1 stands for both a missing and an unusable port, since 0 is a valid result. Signs, inner
// blanks and trailing letters are refused, leading zeros are not. 2147483647 is the largest 32-bit
// int; one more must give -1 and not wrap round.
TEST(DbInfo, NumbersAreDigitsOnlyAndFitInAnInt) {
  const std::pair<std::string, int> cases[] = {
      {"port=3306", 3306},
      {"port = 3306 ", 3306},
      {"port=0", 0},
      {"port=007", 7},
      {"port=3306\nport=3307", 3306},
      {"port=abc", -1},
      {"port=-1", -1},
      {"port=+1", -1},
      {"port=3306x", -1},
      {"port=33 06", -1},
      {"port=", -1},
      {"host=h", -1},
      {"port=2147483647", 2147483647},
      {"port=2147483648", -1},
      {"port=99999999999999999999999999", -1},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    DbInfo info(folder.Write("dbinfo.conf", c.first));
    ASSERT_TRUE(info.readConfig()) << c.first;
    EXPECT_EQ(info.GetPort(), c.second) << c.first;
  }
}

// 10000 is the highest count accepted; anything above gives 0 and is not cut down to the limit.
// 4294967297 is 2^32 + 1, which would turn into 1 if it were squeezed into 32 bits unchecked.
TEST(DbInfo, CountsThatAreNotValidGiveAnEmptyList) {
  const std::pair<std::string, int> cases[] = {
      {"dbcount=2x", 0},
      {"dbcount=0", 0},
      {"dbcount=", 0},
      {"host=h", 0},
      {"dbcount=10000", 10000},
      {"dbcount=10001", 0},
      {"dbcount=4294967297", 0},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    DbInfo info(folder.Write("dbinfo.conf", c.first + "\ndbname0=a"));
    ASSERT_TRUE(info.readConfig()) << c.first;
    EXPECT_EQ(info.GetDbCount(), c.second) << c.first;
    // Only dbname0 is in the file, so for 10000 the list length must come from the count and not
    // from the names found.
    EXPECT_EQ(info.GetDbList().size(), static_cast<size_t>(c.second)) << c.first;
  }
}

// Indexes 0 to 2 are looked up by exact key, whatever the order in the file. Index 2 has no name
// and still gets an empty entry, so positions match indexes; "dbname01" is not index 1, and
// "dbname3" lies outside the count.
TEST(DbInfo, ListHasOneEntryPerIndexEvenWhenNamesAreMissing) {
  TempFolder folder;
  DbInfo info(folder.Write("dbinfo.conf",
                           "dbcount=3\ndbname1=second\ndbname0=first\ndbdepict1=the second\n"
                           "dbname01=leading zero is another key\ndbname3=beyond the count"));
  ASSERT_TRUE(info.readConfig());
  std::vector<DbEntry> list = info.GetDbList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].dbname, "first");
  EXPECT_EQ(list[0].dbdepict, "");
  EXPECT_EQ(list[1].dbname, "second");
  EXPECT_EQ(list[1].dbdepict, "the second");
  EXPECT_EQ(list[2].dbname, "");
  EXPECT_EQ(list[2].dbdepict, "");
}

TEST(DbInfo, FileLongerThanOneReadBlock) {
  TempFolder folder;
  // The text is 16 + 10000 + 7 = 10023 bytes, so with blocks of 4096 the password runs across two
  // block borders. The port after it shows that the last, partly filled block is read too.
  std::string password(10000, 'p');
  DbInfo info(folder.Write("dbinfo.conf", "host=h\npassword=" + password + "\nport=1"));
  ASSERT_TRUE(info.readConfig());
  EXPECT_EQ(info.GetPassword(), password);
  EXPECT_EQ(info.GetPort(), 1);
}

TEST(DbInfo, ZeroByteEndsItsReadBlock) {
  TempFolder folder;
  // The rest of the 4096-byte block after the zero is not part of the text.
  std::string content = std::string("port=1\n") + '\0' + "\n\nnot a setting\n";
  DbInfo info(folder.Write("dbinfo.conf", content));
  ASSERT_TRUE(info.readConfig()) << info.GetErrorText();
  EXPECT_EQ(info.GetPort(), 1);
}

}  // namespace
