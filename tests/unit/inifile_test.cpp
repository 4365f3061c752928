/*
 * Checks how the ini reader turns text into sections, keys, values and comments, and when it
 * reads, keeps or drops that content. Each test writes a file into its own temporary folder, loads
 * it with IniLoad through a Reader and asserts the return code before looking at the content.
 * Lookup then goes from section to entry to value, the same path for the tables of cases and the
 * growth tests. Tests that load twice depend on the order of their steps, because the reader
 * remembers the modification time of what it loaded.
 */
#include "config/inifile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/blockalloc.h"
#include "tests/support/temp_folder.h"

namespace {

// A reader with the cleaner's hint, destroyed at scope end.
struct Reader {
  // The hint is only a starting size: the growth tests below load up to 300 sections and 200 keys
  // with the same 10.
  IniFile* ini = IniCreate(10);
  ~Reader() { IniDestroy(ini); }
};

// The value of section/key, or "<none>" when either is missing.
std::string Lookup(IniFile* ini, const char* section, const char* key) {
  IniSection* found = IniGetSection(ini, section);
  if (found == nullptr) return "<none>";
  IniEntry* entry = IniGetEntry(found, key);
  return entry != nullptr ? IniEntryValue(entry) : "<none>";
}

// One file content and one lookup in it. The title is printed on failure, since the file and the
// reader are the same kind for every case.
struct LookupCase {
  const char* title;
  std::string content;
  std::string section;
  std::string key;
  std::string expected;
};

TEST(IniLoad, LooksUpValuesAsTheLinesDefineThem) {
  // One space on each side of the equals sign belongs to the sign, further blanks belong to the
  // name or value. So "path  =  D:\x" gives the key "path " and the value " D:\x", and a lookup of
  // "path" fails. Names are cut to 64 characters both on loading and on lookup: 64 letters plus
  // "X" in the file are found by the same 64 plus "Y".
  const LookupCase cases[] = {
      {"case-insensitive names", "[mysql]\npath = D:\\Program Files\\x\n", "MYSQL", "Path",
       "D:\\Program Files\\x"},
      {"two spaces around equals", "[mysql]\npath  =  D:\\x\n", "mysql", "path", "<none>"},
      {"two spaces: key keeps one", "[mysql]\npath  =  D:\\x\n", "mysql", "path ", " D:\\x"},
      {"trailing blanks stay", "[mysql]\npath = D:\\x  \t\n", "mysql", "path", "D:\\x  \t"},
      {"CR LF removed", "[mysql]\r\npath = D:\\x\r\n", "mysql", "path", "D:\\x"},
      {"first duplicate counts", "[mysql]\npath = first\nPATH = second\n", "mysql", "path",
       "first"},
      {"header on last line without line end", "[mysql]", "mysql", "path", "<none>"},
      {"no spaces", "[mysql]\npath=x\n", "mysql", "path", "x"},
      {"value with equals", "[mysql]\npath = a=b\n", "mysql", "path", "a=b"},
      {"last line without line end", "[mysql]\npath = x", "mysql", "path", "x"},
      {"empty value", "[mysql]\npath =\n", "mysql", "path", ""},
      {"value of one space and CR LF", "[mysql]\npath = \r\n", "mysql", "path", ""},
      {"value of one space at the end", "[mysql]\npath = ", "mysql", "path", ""},
      {"only one space skipped", "[mysql]\npath =  x\n", "mysql", "path", " x"},
      {"tab before equals stays in key", "[mysql]\npath\t= x\n", "mysql", "path", "<none>"},
      {"tab key found", "[mysql]\npath\t= x\n", "mysql", "path\t", "x"},
      {"leading blanks skipped", "  [mysql]\n\t path = x\n", "mysql", "path", "x"},
      {"line without equals ignored", "[mysql]\npath x\n", "mysql", "path", "<none>"},
      {"equals first ignored", "[mysql]\n=x\n", "mysql", "", "<none>"},
      {"key before any section ignored", "path = x\n[mysql]\n", "mysql", "path", "<none>"},
      {"comment is not a key", "[mysql]\n; path = x\n# path = y\n", "mysql", "path", "<none>"},
      {"text after the bracket", "[mysql] \npath = x\n", "mysql", "path", "<none>"},
      {"bracket inside a name", "[a]b]\nk = 1\n", "a]b", "k", "1"},
      {"duplicate headers feed one section", "[a]\nk = 1\n[b]\nk = 2\n[A]\nj = 3\nk = 4\n", "a",
       "k", "1"},
      {"second header adds keys", "[a]\nk = 1\n[b]\nk = 2\n[A]\nj = 3\n", "a", "j", "3"},
      {"names cut at 64 characters",
       "[" + std::string(64, 'a') + "X]\n" + std::string(64, 'k') + "1 = v\n",
       std::string(64, 'A') + "Y", std::string(64, 'K') + "2", "v"},
  };
  TempFolder folder;
  for (const LookupCase& c : cases) {
    // A new reader for each case, because they all write the same my.ini. A reader that was used
    // again could take a quick rewrite for an unchanged file and keep the content of the case
    // before.
    Reader reader;
    ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", c.content).c_str()), 0) << c.title;
    EXPECT_EQ(Lookup(reader.ini, c.section.c_str(), c.key.c_str()), c.expected) << c.title;
  }
}

TEST(IniLoad, HeaderWithoutLineEndKeepsTheBracket) {
  TempFolder folder;
  Reader reader;
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", "[mysql]").c_str()), 0);
  EXPECT_EQ(IniGetSection(reader.ini, "mysql"), nullptr);
  EXPECT_NE(IniGetSection(reader.ini, "MySQL]"), nullptr);
}

TEST(IniLoad, MissingFileGivesMinusOneAndAnEmptyReader) {
  TempFolder folder;
  Reader reader;
  // This load fills the reader, so that the null section further down proves that the failed load
  // dropped the old content.
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", "[mysql]\npath = x\n").c_str()), 0);
  EXPECT_EQ(IniLoad(reader.ini, folder.Path("absent.ini").c_str()), -1);
  EXPECT_EQ(IniGetSection(reader.ini, "mysql"), nullptr);
}

TEST(IniLoad, CommentsGoToTheHeadOrToTheSectionBeforeThem) {
  TempFolder folder;
  Reader reader;
  std::string content =
      "; about the file\n[a]\n# about a\nk = 1\n  ; more about a\n[b]\nk = 2\n; dropped\n";
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", content).c_str()), 0);
  ASSERT_NE(IniHeadComment(reader.ini), nullptr);
  EXPECT_STREQ(IniHeadComment(reader.ini), "; about the file\n");
  // Comment lines are joined as they stand, with their leading blanks and line ends. The line
  // after the key k counts as well, so a key between two comments does not separate them.
  EXPECT_STREQ(IniSectionComment(IniGetSection(reader.ini, "a")), "# about a\n  ; more about a\n");
  // The comment under the last header is not kept anywhere: the section gives null, not an empty
  // string.
  EXPECT_EQ(IniSectionComment(IniGetSection(reader.ini, "b")), nullptr);
}

TEST(IniLoad, LineLongerThanTheBufferIsReadInPieces) {
  TempFolder folder;
  Reader reader;
  // One read takes at most 65534 characters: the first piece ends the value
  // of "first", the rest of the line is a key line of its own.
  std::string head = "first=";
  // "first=" has 6 characters, so 65528 letters fill the first read to exactly 65534. One letter
  // more or less would move the cut, and "second" would no longer begin a piece.
  std::string filler(65534 - head.size(), 'f');
  std::string content = "[s]\n" + head + filler + "second = value\n";
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", content).c_str()), 0);
  EXPECT_EQ(Lookup(reader.ini, "s", "first"), filler);
  EXPECT_EQ(Lookup(reader.ini, "s", "second"), "value");
}

TEST(IniLoad, SecondLoadOfAnUnchangedFileDoesNotReadIt) {
  namespace fs = std::filesystem;
  TempFolder folder;
  Reader reader;
  std::string path = folder.Write("my.ini", "[mysql]\npath = old\n");
  // A time set by hand, an hour back, can be given to the file again after a rewrite. Relying on
  // the clock would make the result depend on how fast the test runs.
  const fs::file_time_type stamp = fs::last_write_time(path) - std::chrono::hours(1);
  fs::last_write_time(path, stamp);
  ASSERT_EQ(IniLoad(reader.ini, path.c_str()), 0);

  // New content under the same modification time is not seen...
  folder.Write("my.ini", "[mysql]\npath = new\n");
  // Writing gave the file the current time, so the old stamp has to be put back before the load;
  // otherwise the reader would rightly see a change.
  fs::last_write_time(path, stamp);
  ASSERT_EQ(IniLoad(reader.ini, path.c_str()), 0);
  EXPECT_EQ(Lookup(reader.ini, "mysql", "path"), "old");

  // ...until the time changes.
  fs::last_write_time(path, stamp + std::chrono::seconds(5));
  ASSERT_EQ(IniLoad(reader.ini, path.c_str()), 0);
  EXPECT_EQ(Lookup(reader.ini, "mysql", "path"), "new");
}

// Freeing must also forget the remembered modification time. The file gets the same stamp as at
// the first load, so finding "new" at the end is possible only if the file was read again.
TEST(IniLoad, LoadAfterFreeReadsTheFileAgain) {
  namespace fs = std::filesystem;
  TempFolder folder;
  Reader reader;
  std::string path = folder.Write("my.ini", "[mysql]\npath = old\n");
  const fs::file_time_type stamp = fs::last_write_time(path) - std::chrono::hours(1);
  fs::last_write_time(path, stamp);
  ASSERT_EQ(IniLoad(reader.ini, path.c_str()), 0);
  IniFree(reader.ini);
  EXPECT_EQ(IniGetSection(reader.ini, "mysql"), nullptr);

  folder.Write("my.ini", "[mysql]\npath = new\n");
  fs::last_write_time(path, stamp);
  ASSERT_EQ(IniLoad(reader.ini, path.c_str()), 0);
  EXPECT_EQ(Lookup(reader.ini, "mysql", "path"), "new");
}

// Sections and keys in numbers that make both kinds of table grow.
std::string ManyNames(int sections, int keys) {
  std::string content;
  for (int s = 0; s < sections; ++s) {
    content += "[Section" + std::to_string(s) + "]\n";
    for (int k = 0; k < keys; ++k)
      content += "Key" + std::to_string(k) + " = v" + std::to_string(s) + "." + std::to_string(k) + "\n";
  }
  return content;
}

// Looks up names spelled in another case than ManyNames writes them: "[Section3]" with "Key7 =
// v3.7" is asked for as "section3" and "KEY7". A failed ASSERT leaves only this helper, not the
// test that called it.
void ExpectAllFound(IniFile* ini, int sections, int keys) {
  for (int s = 0; s < sections; ++s) {
    std::string section = "section" + std::to_string(s);
    for (int k = 0; k < keys; ++k) {
      std::string key = "KEY" + std::to_string(k);
      ASSERT_EQ(Lookup(ini, section.c_str(), key.c_str()),
                "v" + std::to_string(s) + "." + std::to_string(k))
          << section << " " << key;
    }
  }
}

// The first block puts 200 keys into one section and so grows a table of entries; the second makes
// 300 sections of two keys and grows the table of sections.
TEST(IniLoad, TablesGrowWithTheirContent) {
  TempFolder folder;
  {
    Reader reader;
    ASSERT_EQ(IniLoad(reader.ini, folder.Write("keys.ini", ManyNames(1, 200)).c_str()), 0);
    ExpectAllFound(reader.ini, 1, 200);
  }
  {
    Reader reader;
    ASSERT_EQ(IniLoad(reader.ini, folder.Write("sections.ini", ManyNames(300, 2)).c_str()), 0);
    ExpectAllFound(reader.ini, 300, 2);
  }
}

TEST(IniLoad, AttachedArenaServesEveryEntry) {
  TempFolder folder;
  // Declared before the reader and therefore destroyed after it. If an ASSERT returns before the
  // arena is detached, the reader's destructor still finds it alive.
  BlockAlloc arena;
  Reader reader;
  IniAttachArena(reader.ini, &arena);
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("my.ini", ManyNames(100, 100)).c_str()), 0);
  EXPECT_GT(arena.BlockCount(), 0u);
  ExpectAllFound(reader.ini, 100, 100);
  // Freeing the content gives the arena's blocks back; the arena serves the
  // next load again.
  IniFree(reader.ini);
  EXPECT_EQ(arena.BlockCount(), 0u);
  ASSERT_EQ(IniLoad(reader.ini, folder.Write("small.ini", "[mysql]\npath = x\n").c_str()), 0);
  EXPECT_EQ(Lookup(reader.ini, "mysql", "path"), "x");
  EXPECT_GT(arena.BlockCount(), 0u);
  IniAttachArena(reader.ini, nullptr);
}

}  // namespace
