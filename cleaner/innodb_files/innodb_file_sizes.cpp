/*
 * Sums file sizes by name prefix in one pass over the folder's listing, without descending into
 * subfolders.
 */
#include "cleaner/innodb_files/innodb_file_sizes.h"

#include <vector>

#include "common/commonfunc.h"
#include "platform/platform.h"

InnodbFileSizes MeasureInnodbFiles(const std::string& dataPath) {
  InnodbFileSizes sizes;
  std::vector<platform::FolderEntry> entries;
  unsigned error = 0;
  if (!platform::ListFolder(dataPath + "*", &entries, &error)) return sizes;
  sizes.measured = true;
  for (const platform::FolderEntry& entry : entries) {
    if ((entry.attributes & platform::kAttributeDirectory) != 0) continue;
    // Windows names them without regard to case.
    const std::string name = AsciiLower(entry.name);
    // Only the first 6 characters count, so ibdata1 and IBDATA12 both match.
    const bool shared = name.compare(0, 6, "ibdata") == 0;
    const bool redo = name.compare(0, 10, "ib_logfile") == 0;
    if (!shared && !redo) continue;
    const int64_t bytes = platform::FileSize(dataPath + entry.name);
    // A negative size would wrap to a huge unsigned number in the sum; the file is skipped while
    // measured stays true.
    if (bytes < 0) continue;
    (shared ? sizes.sharedTablespace : sizes.redoLogs) += static_cast<uint64_t>(bytes);
  }
  return sizes;
}
