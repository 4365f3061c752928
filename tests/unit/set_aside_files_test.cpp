// The data-folder collector tells InnoDB's files set aside from the files
// under their own names and from anything else that merely looks alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/innodb_files/shared_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(SetAsideFiles, OnlyInnodbFilesUnderThePrefixAreSetAside) {
  TempFolder folder;
  LogCapture log;
  const struct {
    const char* name;
    const char* kind;  // "aside", "data", "log" or "" for none of them
  } cases[] = {
      {"fwaside-ibdata1", "aside"},     {"FWASIDE-IBDATA2", "aside"},
      {"fwaside-ib_logfile0", "aside"}, {"fwaside-my.ini", ""},
      {"fwaside-", ""},                 {"fwaside-ibtmp1", ""},
      {"xfwaside-ibdata1", ""},         {"ibdata1", "data"},
      {"ib_logfile1", "log"},           {"ib_buffer_pool", ""},
  };
  for (const auto& c : cases) folder.Write(c.name, "x");

  DBLogRM collector;
  ASSERT_TRUE(collector.Walk(folder.Path(""), 1));

  for (const auto& c : cases) {
    const std::string path = folder.Path(c.name);
    const struct {
      const char* kind;
      const std::vector<std::string>& list;
    } lists[] = {{"aside", collector.SetAsideFiles()},
                 {"data", collector.DataFiles()},
                 {"log", collector.LogFiles()}};
    for (const auto& list : lists) {
      int found = 0;
      for (const std::string& listed : list.list) found += listed == path ? 1 : 0;
      EXPECT_EQ(found, std::string(c.kind) == list.kind ? 1 : 0) << c.name << " in " << list.kind;
    }
  }
}

}  // namespace
