#include "cleaner/checks/backup_space.h"

#include <algorithm>
#include <cstddef>
#include <functional>

#include "cleaner/data_folder/table_file_name.h"
#include "platform/platform.h"

uint64_t LargestBytesInFlight(std::vector<uint64_t> sizes, unsigned inFlight) {
  const size_t counted = std::min<size_t>(sizes.size(), inFlight);
  std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(counted),
                    sizes.end(), std::greater<uint64_t>());
  uint64_t bytes = 0;
  for (size_t i = 0; i < counted; ++i) bytes += sizes[i];
  return bytes;
}

bool HasOwnFile(const std::string& dataPath, const std::string& schema, const std::string& table) {
  std::string schemaFile;
  std::string tableFile;
  if (EncodeTableFileName(schema, &schemaFile) && EncodeTableFileName(table, &tableFile) &&
      platform::PathExists(dataPath + schemaFile + "\\" + tableFile + ".ibd")) {
    return true;
  }
  // MySQL 5.0 writes names as they are. A name that is itself a file name
  // of the encoding names another table's file ("a@002db" is that of "a-b").
  std::string decoded;
  if (DecodeTableFileName(schema, &decoded) && DecodeTableFileName(table, &decoded)) return false;
  return platform::PathExists(dataPath + schema + "\\" + table + ".ibd");
}
