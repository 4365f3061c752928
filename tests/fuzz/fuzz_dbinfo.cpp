// The database-information file (zfweb/inc/dbinfo.conf) as the program
// reads it: any bytes, then every value the cleaner asks for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/dbinfo.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzInputFile file("dbinfo.conf");
  file.Write(data, size);

  DbInfo info(file.Path());
  if (!info.readConfig()) {
    FUZZ_CHECK(!info.GetErrorText().empty());
    return 0;
  }
  FUZZ_CHECK(info.GetErrorText().empty());
  info.GetHost();
  info.GetUser();
  info.GetPassword();
  info.GetDefaultDbName();
  info.GetFilePath();
  FUZZ_CHECK(info.GetPort() >= -1);
  const int count = info.GetDbCount();
  FUZZ_CHECK(count >= 0 && count <= DbInfo::kMaxDbCount);
  const std::vector<DbEntry> list = info.GetDbList();
  FUZZ_CHECK(list.size() == static_cast<size_t>(count));
  return 0;
}
