// The file names MySQL gives schemas and tables, and the lookup of the
// names an account sees by the file names of the data folder.
#include "cleaner/table_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "cleaner/file_name_index.h"

namespace {

struct Pair {
  const char* name;
  const char* fileName;
};

// Names and the files the server writes for them.
const Pair kPairs[] = {
    {"UserName", "UserName"},
    {"A20100101", "A20100101"},
    {"crc_name", "crc_name"},
    {"a\\b", "a@005cb"},
    {"a-b", "a@002db"},
    {"a b", "a@0020b"},
    {"x$y", "x@0024y"},
    {"a.b", "a@002eb"},
    {"it's", "it@0027s"},
    {"a@b", "a@0040b"},
    {"#x", "@0023x"},
    {"\xE4\xB8\xAD\xE6\x96\x87", "@4e2d@6587"},  // two CJK ideographs
    {"\xE2\x82\xAC", "@20ac"},                   // the euro sign
    {"", ""},
};

TEST(TableFileName, EncodesAndDecodesEachPair) {
  for (const Pair& pair : kPairs) {
    std::string fileName;
    ASSERT_TRUE(EncodeTableFileName(pair.name, &fileName)) << pair.name;
    EXPECT_EQ(fileName, pair.fileName) << pair.name;
    std::string name;
    ASSERT_TRUE(DecodeTableFileName(pair.fileName, &name)) << pair.fileName;
    EXPECT_EQ(name, pair.name) << pair.fileName;
  }
}

TEST(TableFileName, NamesOfUndecodedFilesEncodeToTheFileName) {
  std::string fileName;
  ASSERT_TRUE(EncodeTableFileName("#mysql50#old-name", &fileName));
  EXPECT_EQ(fileName, "old-name");
}

TEST(TableFileName, RefusesTextThatIsNoUtf8NameWithinTheEncoding) {
  // A stray continuation byte, a cut sequence, an overlong '/', a surrogate
  // and a character beyond U+FFFF.
  for (const char* name : {"a\x80", "a\xE4\xB8", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98\x80"}) {
    std::string fileName = "kept";
    EXPECT_FALSE(EncodeTableFileName(name, &fileName)) << name;
    EXPECT_EQ(fileName, "kept");
  }
}

TEST(TableFileName, FileNamesTheEncodingNeverWritesDoNotDecode) {
  const char* const fileNames[] = {
      "a-b",           // MySQL 5.0's name as it is
      "caf@0Gs",       // a letter's short form
      "a@002",         // cut short
      "a@002D",        // upper-case hex
      "@0061",         // a letter the encoding writes as itself
      "@0000",         // no character
      "@d800",         // a surrogate
      "#sql-1f_2",     // the server's work file
      "a@",            // a lone escape
      "\xE4\xB8\xAD",  // a raw non-ASCII name
  };
  for (const char* fileName : fileNames) {
    std::string name = "kept";
    EXPECT_FALSE(DecodeTableFileName(fileName, &name)) << fileName;
    EXPECT_EQ(name, "kept");
  }
}

TEST(FileNameIndex, FindsTheNameEachFileStandsFor) {
  FileNameIndex index;
  for (const char* name : {"plain", "a-b", "a@002db", "Mixed", "#mysql50#old-name",
                           "\xE4\xB8\xAD\xE6\x96\x87", "raw$name"}) {
    index.Add(name);
  }
  struct Case {
    const char* fileName;
    const char* name;  // nullptr: no shown name
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a@002db", "a-b"},  // decoded, never the table called "a@002db"
      {"a@0040002db", "a@002db"},
      {"Mixed", "Mixed"},
      {"MIXED", "Mixed"},  // a server that folds names
      {"mixed", "Mixed"},
      {"old-name", "#mysql50#old-name"},
      {"@4e2d@6587", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"@4E2D@6587", "\xE4\xB8\xAD\xE6\x96\x87"},  // its file name, folded
      {"a-b", "a-b"},                              // MySQL 5.0 writes names as they are
      {"raw$name", "raw$name"},
      {"raw@0024name", "raw$name"},
      {"nothere", nullptr},
      {"a@002d", nullptr},  // the file of "a-", which is not shown
      {"caf@0Gs", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string name = "kept";
    const bool found = index.Find(c.fileName, &name);
    EXPECT_EQ(found, c.name != nullptr) << c.fileName;
    EXPECT_EQ(name, c.name != nullptr ? c.name : "kept") << c.fileName;
  }
}

}  // namespace
