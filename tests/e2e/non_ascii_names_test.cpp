// Schemas and tables whose names hold characters beyond ASCII, on a sandbox
// of their own: the file names the server writes for them are those the
// encoding gives (every character of the server's letter table and a
// sample of the rest), a whole cleaning by the real program keeps every
// such table, and a table the account cannot see is still refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/data_folder/table_file_name.h"
#include "db/sql_quote.h"
#include "tests/support/sandbox.h"
#include "tests/support/windows_path.h"

namespace fs = std::filesystem;

namespace {

const std::string kCafe = "caf\xC3\xA9";
const std::string kGreeting = "Gr\xC3\xBC\xC3\x9F" "e";
const std::string kLog = "\xE6\x97\xA5\xE5\xBF\x97";  // two CJK ideographs
// A column name beyond ASCII: the copies name every column.
const std::string kSizeColumn = "Gr\xC3\xB6\xC3\x9F" "e";

// The log database the cleanings are configured with.
constexpr char kLogDb[] = "logdb1";

// Characters per schema name when the server is asked for many: their file
// names stay well within the file system's limit.
constexpr size_t kCharactersPerName = 40;
// Beyond the letter blocks, one code point in this many is asked for.
constexpr uint32_t kSampleStride = 97;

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

// Every ASCII character, every character of the blocks that hold the
// server's two-character forms (with their neighbours), and a sample of
// the rest of the Basic Multilingual Plane.
std::vector<uint32_t> ProbedCodePoints() {
  const std::pair<uint32_t, uint32_t> blocks[] = {
      {0x0001, 0x05FF}, {0x1E00, 0x1FFF}, {0x2150, 0x218F}, {0x24A0, 0x24FF}, {0xFF00, 0xFF6F}};
  std::vector<uint32_t> codePoints;
  for (uint32_t codePoint = 1; codePoint <= 0xFFFF; ++codePoint) {
    bool inBlock = false;
    for (const auto& block : blocks) {
      inBlock = inBlock || (codePoint >= block.first && codePoint <= block.second);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (!surrogate && (inBlock || codePoint % kSampleStride == 0)) codePoints.push_back(codePoint);
  }
  return codePoints;
}

std::string Table(const std::string& schema, const std::string& table) {
  return QuoteName(schema) + "." + QuoteName(table);
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string ErrorLines(const std::vector<LogLine>& lines) {
  std::string text;
  for (const LogLine& line : lines) {
    if (line.level == 'E') text += "\n  E " + line.message;
  }
  return text;
}

class NonAsciiNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(installation_.StartServer()); }

  std::string FileName(const std::string& name) {
    std::string fileName;
    EXPECT_TRUE(EncodeTableFileName(name, &fileName)) << name;
    return fileName;
  }

  // The three schemas, each with InnoDB tables of the three names, rows
  // beyond ASCII in them, and the log database the run is configured with.
  void BuildSchemas() {
    SandboxSql sql = installation_.Sql();
    // Its LogMid table gives the run an update date.
    ASSERT_TRUE(sql.ExecScript({
        std::string("create database ") + kLogDb,
        "create table " + Table(kLogDb, "ALogMid_20100110") +
            " (auto_id int not null primary key, msg varchar(40)) engine=innodb",
        "insert into " + Table(kLogDb, "ALogMid_20100110") + " values (1, 'one'), (2, null)",
    })) << sql.lastError();
    for (const std::string& schema : {kCafe, kGreeting, kLog}) {
      ASSERT_TRUE(sql.Exec("create database " + QuoteName(schema))) << sql.lastError();
      for (const std::string& table : {kCafe, kGreeting, kLog}) {
        const std::string name = Table(schema, table);
        ASSERT_TRUE(sql.ExecScript({
            "create table " + name + " (auto_id int not null primary key, " +
                QuoteName(kSizeColumn) + " varchar(40)) engine=innodb",
            "insert into " + name + " values (1, '" + kGreeting + "'), (2, '" + kLog +
                "'), (3, null)",
        })) << sql.lastError();
        tables_.push_back({schema, table});
      }
    }
    tables_.push_back({kLogDb, "ALogMid_20100110"});
  }

  std::vector<std::string> Hashes() {
    SandboxSql sql = installation_.Sql();
    std::vector<std::string> hashes;
    for (const auto& table : tables_) {
      hashes.push_back(sql.Engine(table.first, table.second) + " " +
                       sql.DataHash(table.first, table.second));
    }
    return hashes;
  }

  int Run() {
    installation_.RequestCleaning();
    const int code = installation_.Run();
    lines_ = LastRunLines(installation_);
    return code;
  }

  SandboxInstallation installation_{FERROWICK_BINARY};
  std::vector<std::pair<std::string, std::string>> tables_;
  std::vector<LogLine> lines_;
};

TEST_F(NonAsciiNamesTest, SchemaFoldersHaveTheFileNamesOfTheEncoding) {
  SandboxSql sql = installation_.Sql();
  const std::set<std::string> before = Entries(installation_.dataDir());
  const std::vector<uint32_t> codePoints = ProbedCodePoints();
  std::set<std::string> expected;
  for (size_t from = 0; from < codePoints.size(); from += kCharactersPerName) {
    // A plain head and tail: a name may not end with a space.
    std::string name = "n" + std::to_string(from) + "_";
    for (size_t i = from; i < codePoints.size() && i < from + kCharactersPerName; ++i) {
      name += Utf8(codePoints[i]);
    }
    name += "z";
    ASSERT_TRUE(sql.Exec("create database " + QuoteName(name))) << sql.lastError();
    expected.insert(FileName(name));
  }

  std::set<std::string> made;
  for (const std::string& entry : Entries(installation_.dataDir())) {
    if (before.count(entry) == 0) made.insert(entry);
  }
  EXPECT_EQ(made, expected);
  // Each folder decodes to a name the server shows.
  std::set<std::string> shown;
  for (RecordRow& row : sql.Query("select schema_name from information_schema.schemata")) {
    shown.insert(row["schema_name"]);
  }
  for (const std::string& folder : made) {
    std::string name;
    ASSERT_TRUE(DecodeTableFileName(folder, &name)) << folder;
    EXPECT_EQ(shown.count(name), 1u) << folder;
  }
}

TEST_F(NonAsciiNamesTest, TableFilesHaveTheFileNamesOfTheEncoding) {
  const std::string schema = kGreeting + "_" + kLog;
  const std::vector<std::string> tables = {
      kCafe,
      "CAF\xC3\x89",
      kGreeting,
      kLog,
      // Greek, Cyrillic, Armenian, Latin extended additional, a Roman
      // numeral, circled and full-width letters.
      "\xCE\xA9\xCF\x90\xD0\x96\xD4\xB1\xE1\xB8\x80\xE2\x85\xA0\xE2\x92\xB6"
      "\xEF\xBC\xA1\xEF\xBD\x81",
      // Characters beside the letters, which keep the hex form.
      "\xC3\x97\xC3\xB7\xCA\xB0\xE1\xBA\x9E\xE1\x82\xA0",
      "a-b@c",
  };
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.Exec("create database " + QuoteName(schema))) << sql.lastError();
  std::set<std::string> expected;
  for (const std::string& table : tables) {
    ASSERT_TRUE(sql.Exec("create table " + Table(schema, table) + " (id int) engine=myisam"))
        << sql.lastError();
    expected.insert(FileName(table));
  }

  const std::string folder = installation_.dataDir() + "/" + FileName(schema);
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::set<std::string> definitions;
  for (const std::string& entry : Entries(folder)) {
    const fs::path path(entry);
    if (path.extension() == ".frm") definitions.insert(path.stem().string());
  }
  EXPECT_EQ(definitions, expected);
  for (const std::string& table : tables) {
    std::string name;
    ASSERT_TRUE(DecodeTableFileName(FileName(table), &name)) << table;
    EXPECT_EQ(name, table);
    EXPECT_TRUE(fs::exists(folder + "/" + FileName(table) + ".MYD")) << table;
  }
}

TEST_F(NonAsciiNamesTest, CleaningKeepsEveryTableOfSchemasWithSuchNames) {
  BuildSchemas();
  const std::vector<std::string> before = Hashes();
  for (const std::string& hash : before) ASSERT_EQ(hash.compare(0, 7, "innodb "), 0) << hash;
  installation_.WriteDbInfo({kLogDb}, WindowsPath(installation_.root() + "/attach/"));

  EXPECT_EQ(Run(), 0) << ErrorLines(lines_);

  EXPECT_EQ(CountMessage(lines_, "success clean innodb, exit(0)"), 1) << ErrorLines(lines_);
  EXPECT_EQ(ErrorLines(lines_), "");
  EXPECT_EQ(Hashes(), before);
  SandboxSql sql = installation_.Sql();
  EXPECT_EQ(sql.Scalar("select group_concat(table_schema, '.', table_name) as n from "
                       "information_schema.tables where table_name like 'tobakmyisam%' or "
                       "table_name like 'totmpmyisam%'"),
            "NULL");
}

TEST_F(NonAsciiNamesTest, TablesTheAccountCannotSeeAreStillRefused) {
  BuildSchemas();
  SandboxSql sql = installation_.Sql();
  ASSERT_TRUE(sql.ExecScript({
      "create user 'partial'@'127.0.0.1' identified by 'partial-pw'",
      std::string("grant all on ") + kLogDb + ".* to 'partial'@'127.0.0.1'",
      "grant all on " + QuoteName(kCafe) + ".* to 'partial'@'127.0.0.1'",
      "grant all on " + QuoteName(kGreeting) + ".* to 'partial'@'127.0.0.1'",
      // Of the third schema, one table only.
      "grant all on " + Table(kLog, kCafe) + " to 'partial'@'127.0.0.1'",
  })) << sql.lastError();
  const std::vector<std::string> before = Hashes();
  std::ofstream(installation_.dbInfoPath(), std::ios::binary)
      << "host=127.0.0.1\nport=" << SandboxEnvValue(installation_.root(), "PORT")
      << "\nuser=partial\npassword=partial-pw\nfilepath=" << WindowsPath(installation_.root())
      << "\\attach\\\ndbcount=1\ndbname0=" << kLogDb << "\ndbdepict0=log 0\n";

  EXPECT_EQ(Run(), 1);

  EXPECT_EQ(CountMessage(lines_, "the account can't see 2 table(s) of schema " + kLog +
                                     " in the data folder, any InnoDB table among them would be "
                                     "lost: " +
                                     kGreeting + ", " + kLog),
            1)
      << ErrorLines(lines_);
  for (const std::string& seen : {kCafe, kGreeting}) {
    EXPECT_EQ(ErrorLines(lines_).find("of schema " + seen + " "), std::string::npos) << seen;
  }
  EXPECT_EQ(CountMessage(lines_, "the server can't be cleaned safely, cleaning refused"), 1);
  EXPECT_EQ(Hashes(), before);
}

}  // namespace
