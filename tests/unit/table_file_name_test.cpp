// The file names MySQL gives schemas and tables, and the lookup of the
// names an account sees by the file names of the data folder.
#include "cleaner/data_folder/table_file_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cleaner/data_folder/file_name_index.h"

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
    // Letters with two-character forms, as a MariaDB 10.11 server writes them.
    {"caf\xC3\xA9", "caf@0p"},                    // e acute
    {"CAF\xC3\x89", "CAF@0P"},                    // E acute
    {"Gr\xC3\xBC\xC3\x9F" "e", "Gr@1o@1je"},       // u umlaut, sharp s
    {"\xE6\x97\xA5\xE5\xBF\x97", "@65e5@5fd7"},  // two CJK ideographs
    {"\xC3\x80", "@0G"},                          // A grave, the first of the table
    {"\xC3\xBF\xC5\xB8", "@1r@1R"},               // y umlaut, its capital
    {"\xCE\xA9\xCF\x90", "@7P@7w"},               // Greek capital omega, beta symbol
    {"\xD0\x96", "@M0"},                          // Cyrillic capital zhe
    {"\xD4\xB1", "@H7"},                          // Armenian capital ayb
    {"\xE1\xB8\x80", "@Gl"},                      // Latin extended additional
    {"\xE2\x85\xA0", "@G9"},                      // Roman numeral one
    {"\xE2\x92\xB6", "@@A"},                      // circled A
    {"\xEF\xBC\xA1\xEF\xBD\x81", "@A@@a@"},      // full-width A and a
    // Characters beside the letters keep the hex form.
    {"\xC3\x97\xC3\xB7", "@00d7@00f7"},            // multiplication and division signs
    {"\xCA\xB0", "@02b0"},                        // modifier letter h
    {"\xE1\xBA\x9E", "@1e9e"},                    // capital sharp s
    {"\xE1\x82\xA0", "@10a0"},                    // Georgian capital an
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

// The UTF-8 text of a code point of the Basic Multilingual Plane.
std::string Utf8(uint32_t codePoint) {
  if (codePoint < 0x80) return std::string(1, static_cast<char>(codePoint));
  if (codePoint < 0x800) {
    return {static_cast<char>(0xC0 | (codePoint >> 6)),
            static_cast<char>(0x80 | (codePoint & 0x3F))};
  }
  return {static_cast<char>(0xE0 | (codePoint >> 12)),
          static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)),
          static_cast<char>(0x80 | (codePoint & 0x3F))};
}

// Every character a name can hold has one file name, which decodes back to
// it: plain, '@' and two characters, or '@' and four hex digits.
TEST(TableFileName, EveryCharacterOfTheBasicPlaneMakesTheRoundTrip) {
  int shortForms = 0;
  for (uint32_t codePoint = 1; codePoint <= 0xFFFF; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
    const std::string name = Utf8(codePoint);
    std::string fileName;
    ASSERT_TRUE(EncodeTableFileName(name, &fileName)) << codePoint;
    ASSERT_TRUE(fileName.size() == 1 || (fileName[0] == '@' && (fileName.size() == 3 ||
                                                                fileName.size() == 5)))
        << codePoint << " " << fileName;
    shortForms += fileName.size() == 3 ? 1 : 0;
    std::string decoded;
    ASSERT_TRUE(DecodeTableFileName(fileName, &decoded)) << codePoint << " " << fileName;
    ASSERT_EQ(decoded, name) << codePoint << " " << fileName;
  }
  // As many as the server writes.
  EXPECT_EQ(shortForms, 1510);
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
      "caf@00e9",      // the hex form of a letter with two characters
      "@1F",           // two characters that are no letter's
      "@0:",           // the same, outside letters and digits
      "@@@",           // the server's form of no character
      "@0",            // a two-character form cut short
      "@4E2D",         // upper-case hex that no form has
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
                           "\xE4\xB8\xAD\xE6\x96\x87", "raw$name", "caf\xC3\xA9",
                           "Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x97\xA5\xE5\xBF\x97",
                           "\xE2\xB4\x80"}) {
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
      {"", nullptr},
      // Letters with two-character forms. The file system of a server that
      // folds names finds "CAF@0P" for "caf@0p": their letters are a pair.
      {"caf@0p", "caf\xC3\xA9"},
      {"CAF@0P", "caf\xC3\xA9"},
      {"Gr@1o@1je", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"@65e5@5fd7", "\xE6\x97\xA5\xE5\xBF\x97"},
      {"caf@00e9", nullptr},  // the server looks the name up as "caf@0p"
      {"@10a0", nullptr},     // a capital with a hex form: no file name of its small letter
  };
  for (const Case& c : cases) {
    std::string name = "kept";
    const bool found = index.Find(c.fileName, &name);
    EXPECT_EQ(found, c.name != nullptr) << c.fileName;
    EXPECT_EQ(name, c.name != nullptr ? c.name : "kept") << c.fileName;
  }
}

}  // namespace
